// The one drawing object of the GUI. Every control, skin image, text and cursor draws through it:
// reset it, set what the draw needs (colour, opacity, depth, clip rectangle, flips, filtering),
// then prepare records and queue them. Preparing clips a textured rectangle (or each glyph of a
// string) to the clip rectangle, cutting texture coordinates to match; queueing hands a visible
// record to the current render queue's HUD list, which draws the list by increasing depth.
//
// The HUD owns the graphics object and publishes it (SetGuiGraphics); skin images and cursors
// find it through GetGuiGraphics and draw nothing while none is published.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/Core_Object.h"
#include "engine/Engine_ScreenObject.h"
#include "gui/Gui_ImageEffect.h"
#include "gui/Gui_Rectangle.h"
#include "math/Math_Color.h"

namespace Core {
class File;
}

namespace Engine {
class BitmapFont;
}

namespace GUI {

// A quad record whose effect is a GUI image effect: just before the render queue draws it, it
// hands its filter to that effect.
class ImageRenderContext : public Engine::TextRenderContext {
public:
    ImageRenderContext() = default;

    const char* GetClassName() const override { return "GUI::ImageRenderContext"; }
    std::size_t GetSize() const override { return sizeof(ImageRenderContext); }

    void Reset() override;
    void PrepareToDraw() override;

    int filter = 0;
};

// The current renderer's rendering size (0 without a renderer).
int GetScreenWidth();
int GetScreenHeight();

class GuiGraphics {
public:
    GuiGraphics();
    GuiGraphics(const GuiGraphics&) = delete;
    GuiGraphics& operator=(const GuiGraphics&) = delete;
    ~GuiGraphics();

    // Every setting back to its first value (the clip rectangle to the whole screen); the font
    // stays.
    void Reset();

    void SetColor(const Math::Color& value) { m_color = value; }
    void SetOpacity(float value) { m_opacity = value; }
    void SetDepth(float value) { m_depth = value; }
    void SetLinearFilter(bool value) { m_linearFilter = value; }
    void SetClipRectangle(const NRectangle& value) { m_clip = NRectangle(value.left, value.bottom, value.width, value.height); }
    void SetFont(Engine::BitmapFont* font);
    void SetFlipHorizontally(bool value) { m_flipHorizontally = value; }
    void SetFlipVertically(bool value) { m_flipVertically = value; }

    const Math::Color& GetColor() const { return m_color; }
    float GetOpacity() const { return m_opacity; }
    float GetDepth() const { return m_depth; }
    const NRectangle& GetClipRectangle() const { return m_clip; }
    Engine::BitmapFont* GetFont() const { return m_font.Get(); }
    bool GetLinearFilter() const { return m_linearFilter; }
    ImageEffect* GetNearestEffect() const { return m_nearestEffect.Get(); }
    ImageEffect* GetLinearEffect() const { return m_linearEffect.Get(); }

    // Fills the record from the rectangle clipped to the clip rectangle; a record with nothing of
    // 1 by 1 left is marked invisible and keeps its other fields.
    void PrepareImage(ImageRenderContext& record, const TRectangle& rectangle, Renderer::ITexture* texture);
    // Lays the text out glyph by glyph from (left, bottom) in the font, keeping the glyphs that
    // meet the clip rectangle. Tab, space, line feed and carriage return only move the pen.
    void PrepareString(Engine::StringRenderContext& record, float left, float bottom, std::string_view text,
                       Engine::BitmapFont* font);
    // Hands a visible record to the current render queue; invisible ones are dropped.
    void QueueImage(ImageRenderContext& record);
    void QueueString(Engine::StringRenderContext& record);

    void Save(Core::File& file);
    // The font name read must be a plain folder name of the fonts folder; any other leaves the
    // graphics without a font.
    void Load(Core::File& file);

private:
    Math::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Ptr<ImageEffect> m_nearestEffect;
    Core::Ptr<ImageEffect> m_linearEffect;
    Core::Ptr<Engine::BitmapFont> m_font;
    NRectangle m_clip;
    float m_depth = 0.0f;
    float m_opacity = 1.0f;
    // Saved and loaded with the object, otherwise unused.
    std::int32_t m_savedInt = 1;
    std::uint16_t m_savedPattern = 0xAAAA;
    bool m_savedFlag = false;
    bool m_flipHorizontally = false;
    bool m_flipVertically = false;
    bool m_linearFilter = false;
};

// The published graphics object (null while none is).
GuiGraphics* GetGuiGraphics();
void SetGuiGraphics(GuiGraphics* graphics);

} // namespace GUI
