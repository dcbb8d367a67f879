// A rectangle of the window through which a level is drawn: its clear colour, an optional
// background image and the camera whose projection the scene graph renders through.
//
// The viewport names its camera without owning it. A camera that is cleaned up clears itself from
// every viewport that names it, so a viewport that outlives its camera draws nothing instead of
// reaching a freed object.
#pragma once

#include "core/Core_Object.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

#include <cstdint>
#include <string>

namespace Engine {
class Viewport;
}

namespace Brightloom {

class Camera;

class Viewport : public Core::Object {
public:
    static const char ScriptClassName[];

    // Widths and heights below 0 become 0.
    Viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    ~Viewport() override;

    static Core::Object* Create();

    const char* GetClassName() const override { return "Brightloom::Viewport"; }
    std::size_t GetSize() const override { return sizeof(Viewport); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    Math::Point2D GetPosition() const;
    // Widths and heights below 0 become 0.
    void Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void SetClearColor(const Math::Color& color);
    const Math::Color& GetClearColor() const;
    void SetCamera(Camera* camera) { m_camera = camera; }
    Camera* GetCamera() const { return m_camera; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    // Stores the path and loads the image as the background.
    void SetBackground(const std::string& path);
    const std::string& GetBackground() const { return m_background; }
    Engine::Viewport* GetEngineViewport() const { return m_engineViewport.Get(); }

    // One pass of the game's scene graph through the camera into this rectangle; nothing without
    // a camera.
    void Render(float dt);

    // Every live viewport that names the camera stops naming it.
    static void ForgetCamera(Camera* camera);

    // Script entries of the "Viewport" table.
    int ScriptGetWidth(lua_State* state);
    int ScriptGetHeight(lua_State* state);
    int ScriptSet(lua_State* state);
    int ScriptGet(lua_State* state);
    int ScriptSetWidth(lua_State* state);
    int ScriptSetHeight(lua_State* state);
    int ScriptSetPosition(lua_State* state);
    int ScriptSetPositionX(lua_State* state);
    int ScriptSetPositionY(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptGetPositionX(lua_State* state);
    int ScriptGetPositionY(lua_State* state);
    int ScriptSetClearColor(lua_State* state);
    int ScriptGetClearColor(lua_State* state);
    int ScriptSetCamera(lua_State* state);
    int ScriptGetCamera(lua_State* state);
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptSetBackground(lua_State* state);
    int ScriptGetBackground(lua_State* state);

    // Saved games: the background is saved by file name and found again below the saved level's
    // folder of viewport backgrounds.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;

private:
    Core::Ptr<Engine::Viewport> m_engineViewport;
    std::string m_name;
    std::string m_background;
    Camera* m_camera = nullptr;
};

} // namespace Brightloom
