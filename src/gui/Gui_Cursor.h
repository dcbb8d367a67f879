// The GUI's own mouse cursor: a picture always drawn 32 by 32 with its hot spot at the mouse
// position, above everything else (the largest depth), clipped to the screen like any GUI picture.
//
// Cursor is one picture with its hot spot; CursorManager holds the cursor in use and draws it
// once a frame. Every new manager, the HUD's and one made by the class registry alike, publishes
// itself as the GUI's cursor manager; the published pointer is cleared when its manager goes. The
// HUD draws through its own manager, whichever is published.
#pragma once

#include "core/Core_Object.h"
#include "core/Core_String.h"
#include "gui/Gui_Graphics.h"
#include "math/Math_Vector2D.h"
#include "renderer/Renderer_ITexture.h"

namespace Core {
class File;
}

namespace GUI {

inline constexpr float kCursorSize = 32.0f;

class Cursor : public Core::Object {
public:
    // A cursor with an empty picture name: the test pattern stands in for its picture.
    Cursor();
    // The registry's factory: a cursor about to be read, which fetches no picture until Load has
    // read its name (a stand-in fetched first would be made only to be dropped, once per cursor of
    // every save loaded or refused).
    struct ForLoading {};
    explicit Cursor(ForLoading);
    // Fetches the picture at that path (with mipmaps).
    explicit Cursor(const Core::String& imagePath);
    ~Cursor() override;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const char* GetClassName() const override { return "GUI::Cursor"; }
    std::size_t GetSize() const override { return sizeof(Cursor); }
    void Save(Core::File& file) override;
    // The saved picture path is re-rooted at this executable's directory; a path outside any
    // "\Resources\" folder is refused: empty name, fallback texture.
    void Load(Core::File& file) override;

    // Measured from the picture's bottom-left corner.
    void SetHotSpot(const Math::Point2D& hotSpot) { m_hotSpot = hotSpot; }
    const Math::Point2D& GetHotSpot() const { return m_hotSpot; }
    const Core::String& GetImageName() const { return m_imageName; }
    Renderer::ITexture* GetTexture() const { return m_texture.Get(); }
    ImageRenderContext* GetRecord() const { return m_record.Get(); }

    // Queues the picture at the mouse position through the published graphics object. The frame
    // time is not used.
    void Draw(const Math::Point2D& mouse, float dt);

private:
    Math::Point2D m_hotSpot;
    Core::String m_imageName;
    Core::Ptr<Renderer::ITexture> m_texture;
    Core::Ptr<ImageRenderContext> m_record;
};

class CursorManager : public Core::Object {
public:
    // Publishes the new manager as the GUI's cursor manager.
    CursorManager();
    ~CursorManager() override;
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    const char* GetClassName() const override { return "GUI::CursorManager"; }
    std::size_t GetSize() const override { return sizeof(CursorManager); }
    void Save(Core::File& file) override;
    // Reads the current cursor as an object reference of class "GUI::Cursor" only.
    void Load(Core::File& file) override;

    // Takes a reference to the new cursor and releases the previous one.
    void SetCursor(Cursor* cursor);
    Cursor* GetCursor() const { return m_cursor.Get(); }

    // Draws the current cursor at the global mouse's position; nothing without a cursor or mouse.
    void Draw(float dt);

private:
    Core::Ptr<Cursor> m_cursor;
};

// The published cursor manager: the one made last, null once it has gone.
CursorManager* GetCursorManager();
void SetCursorManager(CursorManager* manager);

} // namespace GUI
