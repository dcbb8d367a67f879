// Skin images: one picture cut into nine parts (corners, edges, centre) so that a control can be
// drawn at any size: the corners keep their size, the edges stretch along one axis, the centre
// along both. A skin is two files of one name: the layout (".gui") and the picture (".png").
//
// The ".gui" layout, little-endian: int32 N, then N states of eight float32 values each, in
// pixels of the picture (y up, as the texture is oriented): frame left, frame bottom, frame width,
// frame height, inner left, inner right (both from the frame's left edge), inner bottom, inner
// top (both from the frame's bottom edge). The image shows one state at a time.
//
// A layout file is outside input. It is read through the bounded reader; a file that cannot be
// opened, a count N that is not positive, larger than kMaxSkinStates or than the file holds, or a
// value that is not finite refuses the whole layout (ReadSkinLayout says why) and the image gets
// one state covering the whole picture with no borders, so it still draws. No path ever reads a
// state that is not there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "gui/Gui_Graphics.h"
#include "gui/Gui_Rectangle.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"
#include "renderer/Renderer_ITexture.h"

namespace Core {
class File;
}

namespace GUI {

inline constexpr std::int32_t kMaxSkinStates = 256;

struct SkinState {
    // x, y, width, height, inner left, inner right, inner bottom, inner top.
    float values[8] = {};
};

// Reads a ".gui" layout. False when it is refused; error then says why and states is left as it
// was.
bool ReadSkinStates(Core::File& file, std::vector<SkinState>& states, std::string& error);
// Opens the layout name + ".gui" and reads it. False when it cannot be opened or is refused;
// error then says why and states is left as it was. It reports nothing: the image that goes on
// with its stand-in does.
bool ReadSkinLayout(const Core::String& name, std::vector<SkinState>& states, std::string& error);

class GuiImage : public Core::Object {
public:
    enum Part { TopLeft, Top, TopRight, Left, Centre, Right, BottomLeft, Bottom, BottomRight, kPartCount };

    // An empty image of 32 by 32 that loads nothing (the registry's factory).
    GuiImage();
    // Reads the skin whose files are name + ".gui" and name + ".png"; size is (width, height).
    // An empty name only sets the defaults.
    GuiImage(const Core::String& name, const Math::Point2D& size);
    // Reads the skin of that name, then takes the other image's visible flag, opacity, size,
    // depth and colour, and its state when the new skin has that state.
    GuiImage(const Core::String& name, const GuiImage& other);
    ~GuiImage() override;
    GuiImage(const GuiImage&) = delete;
    GuiImage& operator=(const GuiImage&) = delete;

    const char* GetClassName() const override { return "GUI::GuiImage"; }
    std::size_t GetSize() const override { return sizeof(GuiImage); }
    void Save(Core::File& file) override;
    // Loads atomically: a refused read leaves the image as it was. The saved name is re-rooted at
    // this executable's directory; a name outside any "\Resources\" folder gets the fallback
    // texture and an empty name.
    void Load(Core::File& file) override;

    void SetPosition(const Math::Point2D& position);
    void SetWidth(float width);
    void SetHeight(float height);
    // Ignores the current index and indexes outside the states.
    void SetState(int state);
    void SetDepth(float depth);
    void SetColor(const Math::Color& color);
    void SetOpacity(float opacity);
    float GetOpacity() const { return m_opacity; }
    void SetVisible(bool visible) { m_visible = visible; }

    // Queues the valid parts through the published graphics object, preparing them again only
    // when something changed or the clip rectangle differs from the last one.
    void Draw(const NRectangle& clip);

    const Core::String& GetName() const { return m_name; }
    const TRectangle& GetPart(int part) const { return m_parts[part]; }
    ImageRenderContext* GetRecord(int part) const { return m_records[part].Get(); }
    float GetBorderLeft() const { return m_borderLeft; }
    float GetBorderRight() const { return m_borderRight; }
    float GetBorderTop() const { return m_borderTop; }
    float GetBorderBottom() const { return m_borderBottom; }
    Renderer::ITexture* GetTexture() const { return m_texture.Get(); }
    bool IsVisible() const { return m_visible; }
    const Math::Color& GetColor() const { return m_color; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetDepth() const { return m_depth; }
    const Math::Point2D& GetPosition() const { return m_position; }
    int GetState() const { return m_state; }
    int GetStateCount() const { return static_cast<int>(m_states.size()); }
    bool IsDirty() const { return m_dirty; }

private:
    void ReadSkin(const Core::String& name);
    void LoadTexture();
    void MakeRecords();
    // Sizes and texture coordinates from the current state, then the positions.
    void ComputeParts();
    void ComputePositions();
    const SkinState& CurrentState() const;

    Core::String m_name;
    TRectangle m_parts[kPartCount];
    float m_borderLeft = 0.0f;
    float m_borderRight = 0.0f;
    float m_borderTop = 0.0f;
    float m_borderBottom = 0.0f;
    Core::Ptr<Renderer::ITexture> m_texture;
    float m_textureWidth = 0.0f;
    float m_textureHeight = 0.0f;
    bool m_visible = true;
    Math::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
    float m_width = 32.0f;
    float m_height = 32.0f;
    float m_depth = 0.0f;
    Math::Point2D m_position;
    std::int32_t m_state = 0;
    std::vector<SkinState> m_states;
    Core::Ptr<ImageRenderContext> m_records[kPartCount];
    bool m_dirty = false;
    NRectangle m_lastClip;
};

} // namespace GUI
