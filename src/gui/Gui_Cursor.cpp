/*
 * Draws the mouse cursor as one GUI image and keeps it across saves. On each draw the manager
 * takes the mouse's whole-number position and hands it to its cursor, which shifts the picture by
 * the hot spot, prepares its render record and queues it with the shared graphics object. The
 * manager holds a counted reference to the cursor, while the pointer to the published manager is
 * plain and owns nothing. Loading fills local values first, so a failed read leaves both objects
 * as they were.
 */
#include "gui/Gui_Cursor.h"

#include <limits>

#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Mouse.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"

namespace GUI {

namespace {

CursorManager* g_cursorManager = nullptr;

const Core::ClassRegistration g_cursorRegistration(
    "GUI::Cursor", []() -> Core::Object* { return VW_NEW(Gui_Cursor) Cursor(Cursor::ForLoading{}); });
const Core::ClassRegistration g_cursorManagerRegistration(
    "GUI::CursorManager", []() -> Core::Object* { return VW_NEW(Gui_Cursor) CursorManager(); });

Core::Ptr<Renderer::ITexture> FetchPicture(const Core::String& path)
{
    return Renderer::GetTexture(std::string(path.data(), path.size()), true);
}

} // namespace

CursorManager* GetCursorManager()
{
    return g_cursorManager;
}

void SetCursorManager(CursorManager* manager)
{
    g_cursorManager = manager;
}

Cursor::Cursor() : Cursor(Core::String()) {}

Cursor::Cursor(const Core::String& imagePath)
    : m_imageName(imagePath), m_texture(FetchPicture(imagePath)), m_record(VW_NEW(Gui_Cursor) ImageRenderContext())
{
}

Cursor::Cursor(ForLoading) : m_record(VW_NEW(Gui_Cursor) ImageRenderContext()) {}

Cursor::~Cursor() = default;

void Cursor::Draw(const Math::Point2D& mouse, float)
{
    GuiGraphics* graphics = GetGuiGraphics();
    if (!graphics)
        return;
    graphics->Reset();
    graphics->SetDepth(std::numeric_limits<float>::max());
    // The hot spot is taken off so that it lands on the mouse: mouse (100, 200) and hot spot (4,
    // 28) put the corner at (96, 172).
    const TRectangle rectangle(mouse.x - m_hotSpot.x, mouse.y - m_hotSpot.y, kCursorSize, kCursorSize);
    graphics->PrepareImage(*m_record, rectangle, m_texture.Get());
    graphics->QueueImage(*m_record);
}

void Cursor::Save(Core::File& file)
{
    Math::Write(file, m_hotSpot);
    Core::WriteString(file, Core::ToSavedResourceName(m_imageName));
}

void Cursor::Load(Core::File& file)
{
    Math::Point2D hotSpot = m_hotSpot;
    Core::String name;
    if (!Math::Read(file, hotSpot))
        return;
    Core::ReadString(file, name);
    if (file.HasFailed())
        return;
    m_hotSpot = hotSpot;
    Core::String rerooted;
    if (name.empty() || !RerootResourcePath(name, rerooted))
        rerooted.clear();
    m_imageName = rerooted;
    m_texture = FetchPicture(m_imageName);
    // A new record, so nothing prepared for the previous picture is carried over.
    m_record = VW_NEW(Gui_Cursor) ImageRenderContext();
}

CursorManager::CursorManager()
{
    g_cursorManager = this;
}

CursorManager::~CursorManager()
{
    // A newer manager may have published itself since; its entry must stay.
    if (g_cursorManager == this)
        g_cursorManager = nullptr;
}

void CursorManager::SetCursor(Cursor* cursor)
{
    m_cursor = cursor;
}

void CursorManager::Draw(float dt)
{
    Input::Mouse* mouse = Input::GetMouse();
    if (!mouse || !m_cursor)
        return;
    int x = 0;
    int y = 0;
    mouse->GetIntegerPosition(x, y);
    m_cursor->Draw(Math::Point2D(static_cast<float>(x), static_cast<float>(y)), dt);
}

void CursorManager::Save(Core::File& file)
{
    file.WriteObject(m_cursor.Get());
}

void CursorManager::Load(Core::File& file)
{
    Cursor* cursor = file.ReadObject<Cursor>();
    if (!file.HasFailed())
        m_cursor = cursor;
}

} // namespace GUI
