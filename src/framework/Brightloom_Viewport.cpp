/*
 * Gives the game and its scripts a drawing rectangle by wrapping an engine viewport. Position,
 * size and clear colour live in the engine object alone; the name, background path and camera
 * pointer are kept here. Script calls arrive through the method table, read their arguments from
 * the Lua stack starting at index 1, and either write the engine object directly or go through the
 * C++ setters. A setter called without the arguments it needs returns quietly and changes nothing.
 * The constructor and destructor keep a shared list of live viewports, which ForgetCamera walks to
 * drop a camera from them.
 */
#include "framework/Brightloom_Viewport.h"

#include "core/Core_Path.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <vector>

namespace Brightloom {

namespace {

Core::Object* CreateViewportObject()
{
    return Viewport::Create();
}

VW_REGISTER_CLASS_NAMED(s_viewportRegistration, &CreateViewportObject, "Brightloom::Viewport");

// Every viewport alive, so that a camera going away can clear itself from them.
std::vector<Viewport*>& LiveViewports()
{
    // Built on first use, so a viewport created during static initialization still finds a
    // constructed list. The vector has no lock: creating, destroying and ForgetCamera must not
    // overlap on different threads.
    static std::vector<Viewport*> viewports;
    return viewports;
}

// Script paths may name only images below the game's resource folder.
bool IsResourcePath(const std::string& path)
{
    // The trailing separator is part of the prefix, so a sibling such as "ResourcesOld" does not
    // match. The size test also turns away the bare folder, since a path must name something below
    // it. A path that passes must still convert to a system path.
    const std::string root = Game::GetDirectory() + "\\Resources\\";
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    Core::String systemPath;
    return Core::ToSystemPath(path, systemPath);
}

} // namespace

const char Viewport::ScriptClassName[] = "Viewport";

// Pairs the name a script calls with the member that serves it; the null pair ends the list and
// must stay last.
const Core::ScriptMethodRecord<Viewport> kViewportScriptMethods[] = {
    {"GetWidth", &Viewport::ScriptGetWidth},
    {"GetHeight", &Viewport::ScriptGetHeight},
    {"Set", &Viewport::ScriptSet},
    {"Get", &Viewport::ScriptGet},
    {"SetWidth", &Viewport::ScriptSetWidth},
    {"SetHeight", &Viewport::ScriptSetHeight},
    {"SetPosition", &Viewport::ScriptSetPosition},
    {"SetPositionX", &Viewport::ScriptSetPositionX},
    {"SetPositionY", &Viewport::ScriptSetPositionY},
    {"GetPosition", &Viewport::ScriptGetPosition},
    {"GetPositionX", &Viewport::ScriptGetPositionX},
    {"GetPositionY", &Viewport::ScriptGetPositionY},
    {"SetClearColor", &Viewport::ScriptSetClearColor},
    {"GetClearColor", &Viewport::ScriptGetClearColor},
    {"SetCamera", &Viewport::ScriptSetCamera},
    {"GetCamera", &Viewport::ScriptGetCamera},
    {"SetName", &Viewport::ScriptSetName},
    {"GetName", &Viewport::ScriptGetName},
    {"SetBackground", &Viewport::ScriptSetBackground},
    {"GetBackground", &Viewport::ScriptGetBackground},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Viewport> s_viewportScript(Viewport::ScriptClassName, kViewportScriptMethods);

Viewport::Viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    m_engineViewport = VW_NEW(Brightloom_Viewport) Engine::Viewport(x, y, std::max(width, 0), std::max(height, 0), 0);
    LiveViewports().push_back(this);
}

Viewport::~Viewport()
{
    // Without this, ForgetCamera would later write through a pointer to a destroyed viewport.
    std::erase(LiveViewports(), this);
}

// The factory behind the class registration: it takes no arguments, so the object starts at the
// origin with 800 by 600 and no camera until one is set.
Core::Object* Viewport::Create()
{
    return VW_NEW(Brightloom_Viewport) Viewport(0, 0, 800, 600);
}

void Viewport::ForgetCamera(Camera* camera)
{
    for (Viewport* viewport : LiveViewports()) {
        // Only the addresses are compared and the camera is never dereferenced, so this works for
        // a camera already being torn down. Several viewports may name the same camera, hence no
        // early exit.
        if (viewport->m_camera == camera)
            viewport->m_camera = nullptr;
    }
}

std::int32_t Viewport::GetWidth() const
{
    return m_engineViewport->width;
}

std::int32_t Viewport::GetHeight() const
{
    return m_engineViewport->height;
}

Math::Point2D Viewport::GetPosition() const
{
    return Math::Point2D(static_cast<float>(m_engineViewport->x), static_cast<float>(m_engineViewport->y));
}

void Viewport::Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    m_engineViewport->x = x;
    m_engineViewport->y = y;
    // Only the size is clamped, x and y may be negative: Set(-20, 5, -1, 300) stores -20, 5, 0,
    // 300.
    m_engineViewport->width = std::max(width, 0);
    m_engineViewport->height = std::max(height, 0);
}

void Viewport::SetClearColor(const Math::Color& color)
{
    m_engineViewport->SetClearColor(color);
}

const Math::Color& Viewport::GetClearColor() const
{
    return m_engineViewport->GetClearColor();
}

void Viewport::SetBackground(const std::string& path)
{
    m_background = path;
    m_engineViewport->SetBackground(Core::String(path.c_str()));
}

void Viewport::Render(float dt)
{
    (void)dt;
    // Both the camera and the game's scene graph must exist before a pass starts; during startup
    // or shutdown either may be absent, and the frame is then skipped for this viewport.
    if (!m_camera)
        return;
    Game* game = Game::GetInstance();
    Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr;
    if (!sceneGraph)
        return;
    sceneGraph->RenderViewport(Core::Ptr<Engine::Camera>(m_camera->GetEngineCamera()),
                               Core::Ptr<Engine::Viewport>(m_engineViewport));
}

// --- script entries -----------------------------------------------------------------------------

int Viewport::ScriptGetWidth(lua_State* state)
{
    lua_pushinteger(state, GetWidth());
    return 1;
}

int Viewport::ScriptGetHeight(lua_State* state)
{
    lua_pushinteger(state, GetHeight());
    return 1;
}

int Viewport::ScriptSet(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 4))
        return 0;
    // All four values are read before Set runs, so the rectangle is not touched until every
    // argument has been converted.
    Set(Core::CheckScriptInteger(state, 1), Core::CheckScriptInteger(state, 2), Core::CheckScriptInteger(state, 3),
        Core::CheckScriptInteger(state, 4));
    return 0;
}

int Viewport::ScriptGet(lua_State* state)
{
    lua_pushinteger(state, m_engineViewport->x);
    lua_pushinteger(state, m_engineViewport->y);
    lua_pushinteger(state, m_engineViewport->width);
    lua_pushinteger(state, m_engineViewport->height);
    // Four separate results in the order ScriptSet takes them, so a script can save a rectangle
    // and pass it straight back.
    return 4;
}

int Viewport::ScriptSetWidth(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Writes the width alone, with the same floor as Set: -5 is stored as 0.
    m_engineViewport->width = std::max(Core::CheckScriptInteger(state, 1), 0);
    return 0;
}

int Viewport::ScriptSetHeight(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    m_engineViewport->height = std::max(Core::CheckScriptInteger(state, 1), 0);
    return 0;
}

int Viewport::ScriptSetPosition(lua_State* state)
{
    // Two call forms: a pair of integers, or a single point table whose float coordinates are
    // converted to integers. The pair is tried first, so a table is looked at only when there is
    // no second argument. Anything else leaves the position alone.
    if (Core::HasScriptArguments(state, 2)) {
        m_engineViewport->x = Core::CheckScriptInteger(state, 1);
        m_engineViewport->y = Core::CheckScriptInteger(state, 2);
    } else if (lua_istable(state, 1)) {
        const Math::Point2D position = Math::ReadScriptPoint(state, 1);
        m_engineViewport->x = Collision2D::TruncateToInt(position.x);
        m_engineViewport->y = Collision2D::TruncateToInt(position.y);
    }
    return 0;
}

int Viewport::ScriptSetPositionX(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    m_engineViewport->x = Core::CheckScriptInteger(state, 1);
    return 0;
}

int Viewport::ScriptSetPositionY(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    m_engineViewport->y = Core::CheckScriptInteger(state, 1);
    return 0;
}

int Viewport::ScriptGetPosition(lua_State* state)
{
    // Hands back one point value where ScriptGet gives separate integers; the helper reports how
    // many results it pushed.
    return Math::PushScriptPoint(state, Math::Point2D(static_cast<float>(m_engineViewport->x),
                                                      static_cast<float>(m_engineViewport->y)));
}

int Viewport::ScriptGetPositionX(lua_State* state)
{
    lua_pushnumber(state, m_engineViewport->x);
    return 1;
}

int Viewport::ScriptGetPositionY(lua_State* state)
{
    lua_pushnumber(state, m_engineViewport->y);
    return 1;
}

int Viewport::ScriptSetClearColor(lua_State* state)
{
    if (!lua_istable(state, 1))
        return 0;
    SetClearColor(Math::ReadScriptColor(state, 1));
    return 0;
}

int Viewport::ScriptGetClearColor(lua_State* state)
{
    return Math::PushScriptColor(state, GetClearColor());
}

int Viewport::ScriptSetCamera(lua_State* state)
{
    // The userdata test comes first, so passing nil does not clear the camera but keeps the
    // current one. The pointer stored is not owned and relies on ForgetCamera to be cleared.
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    SetCamera(Core::CheckScriptObject<Camera>(state, 1));
    return 0;
}

int Viewport::ScriptGetCamera(lua_State* state)
{
    // Returning no results makes an assignment in the script receive nil.
    if (!m_camera)
        return 0;
    m_camera->PushToScript(state);
    return 1;
}

int Viewport::ScriptSetName(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int Viewport::ScriptGetName(lua_State* state)
{
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int Viewport::ScriptSetBackground(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    std::size_t length = 0;
    // Gives null for anything but a string or a number, and turns a number into a string in its
    // stack slot. The length is taken too, so the folder check sees the whole string even with a
    // zero byte inside.
    const char* text = lua_tolstring(state, 1, &length);
    if (!text)
        return 0;
    const std::string path(text, length);
    // A script names images of the game; anything outside its resource folder is refused.
    if (!IsResourcePath(path))
        return 0;
    // The folder check belongs to this script entry, not to SetBackground, so C++ callers are not
    // held to the resource folder.
    SetBackground(path);
    return 0;
}

int Viewport::ScriptGetBackground(lua_State* state)
{
    // The path as it was set, or an empty string when no background was given.
    lua_pushlstring(state, m_background.data(), m_background.size());
    return 1;
}

} // namespace Brightloom
