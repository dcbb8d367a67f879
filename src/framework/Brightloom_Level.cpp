#include "framework/Brightloom_Level.h"

#include "core/Core_Script.h"
#include "engine/Engine_SceneGraph.h"
#include "framework/Brightloom_Game.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

namespace Brightloom {

namespace {

Core::Object* CreateLevelObject()
{
    return VW_NEW(Brightloom_Level) Level();
}

VW_REGISTER_CLASS_NAMED(s_levelRegistration, &CreateLevelObject, "Brightloom::Level");

// The address a userdata holds is its class's own; for the single-inheritance classes of the
// engine that is also the Core::Object address. An object of a class where it is not is refused.
Core::Object* ToManagedObject(lua_State* state, int index)
{
    const Core::ScriptClassInfo* info = nullptr;
    void* address = Core::ToAnyScriptObject(state, index, &info);
    if (!address || !info || !info->fromObject)
        return nullptr;
    Core::Object* object = static_cast<Core::Object*>(address);
    return info->fromObject(object) == address ? object : nullptr;
}

} // namespace

const char Level::ScriptClassName[] = "Level";

const Core::ScriptMethodRecord<Level> kLevelScriptMethods[] = {
    {"ObjectFunction", &Level::ScriptObjectFunction},
    {"AddManagedObject", &Level::ScriptAddManagedObject},
    {"SetName", &Level::ScriptSetName},
    {"GetName", &Level::ScriptGetName},
    {"SetClearBackBuffer", &Level::ScriptSetClearBackBuffer},
    {"GetClearBackBuffer", &Level::ScriptGetClearBackBuffer},
    {"SetClearColor", &Level::ScriptSetClearColor},
    {"GetClearColor", &Level::ScriptGetClearColor},
    {"SetScript", &Level::ScriptSetScript},
    {"RunScript", &Level::ScriptRunScript},
    {nullptr, nullptr},
};

static const Core::ScriptClass<Level> s_levelScript(Level::ScriptClassName, kLevelScriptMethods);

Level::Level() = default;

Level::~Level()
{
    Cleanup();
}

void* Level::GetScript()
{
    return m_script;
}

void Level::CallScriptFunction(const char* name, int argumentCount)
{
    if (!m_script)
        return;
    lua_State* thread = m_script->GetThread();
    if (m_script->IsNotLoaded()) {
        lua_pop(thread, argumentCount);
        return;
    }
    m_script->CallFunction(name, argumentCount);
}

void Level::OnStart()
{
    CallScriptFunction("OnStart", 0);
}

void Level::OnEnd()
{
    CallScriptFunction("OnEnd", 0);
}

void Level::Update(float dt)
{
    if (!m_script || m_script->IsNotLoaded())
        return;
    lua_pushnumber(m_script->GetThread(), dt);
    CallScriptFunction("Update", 1);
}

void Level::LoadScript()
{
    if (!m_script)
        m_script = CreateScript();
    lua_State* thread = m_script->GetThread();
    PushToScript(thread);
    lua_setglobal(thread, "self");
    const std::string path = std::string(Game::GetDirectory()) + "\\Resources\\Scripts\\" + m_scriptName;
    m_script->LoadFile(path.c_str());
    CallScriptFunction("Constructor", 0);
}

void Level::AddManagedObject(Core::Object* object, const std::string& name)
{
    if (!object)
        return;
    object->AddReference();
    m_managedObjects.push_back(object);
    m_managedObjectNames.push_back(name);
}

void Level::FrameUpdate(float dt)
{
    Update(dt);
}

void Level::PostUpdateObjects(float dt)
{
    (void)dt;
}

void Level::PrePhysicsObjects(float dt)
{
    (void)dt;
}

void Level::UpdateTransforms()
{
}

void Level::RenderViewports(float dt)
{
    (void)dt;
    Game* game = Game::GetInstance();
    Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr;
    if (!sceneGraph)
        return;
    sceneGraph->SetViewportCount(0);
}

void Level::EndGameObjects()
{
}

void Level::Cleanup()
{
    if (m_cleanedUp)
        return;
    Game* game = Game::GetInstance();
    if (Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr)
        sceneGraph->RemoveAllChildren();
    if (m_script) {
        DestroyScript(m_script);
        m_script = nullptr;
    }
    // Released, not deleted: whoever else holds one of them keeps it alive. The lists are taken
    // first, so a destructor that reaches this level finds them empty.
    std::vector<Core::Object*> objects;
    objects.swap(m_managedObjects);
    m_managedObjectNames.clear();
    for (Core::Object* object : objects)
        Core::ReleaseReference(object);
    m_cleanedUp = true;
}

int Level::ScriptObjectFunction(lua_State* state)
{
    if (lua_gettop(state) < 1 || !m_script || m_script->IsNotLoaded())
        return 0;
    const char* name = Core::CheckScriptString(state, 1);
    const int resultCount = lua_gettop(state) >= 2 ? Core::CheckScriptInteger(state, 2) : 0;
    if (resultCount < 0)
        return 0;
    lua_State* thread = m_script->GetThread();
    if (thread == state) {
        // The level's own script asks for one of its own functions: no copying between states.
        if (!lua_checkstack(state, resultCount + 2))
            return 0;
        const bool hasCount = lua_gettop(state) >= 2;
        lua_getglobal(state, name);
        lua_replace(state, 1);
        if (hasCount)
            lua_remove(state, 2);
        const int argumentCount = lua_gettop(state) - 1;
        if (lua_pcall(state, argumentCount, resultCount, 0) != 0) {
            lua_settop(state, 0);
            return 0;
        }
        return resultCount;
    }
    const int base = lua_gettop(thread);
    if (!lua_checkstack(thread, 2))
        return 0;
    lua_getglobal(thread, name);
    const int argumentCount = CopyScriptValues(state, thread, 1, 0);
    if (lua_pcall(thread, argumentCount, resultCount, 0) != 0) {
        lua_settop(thread, base);
        return 0;
    }
    // The results sit at the top of the thread's stack.
    int pushed = 0;
    if (resultCount > 0) {
        if (!lua_checkstack(state, resultCount + 8)) {
            lua_settop(thread, base);
            return 0;
        }
        pushed = CopyScriptValues(thread, state, 0, resultCount);
    }
    lua_settop(thread, base);
    return pushed;
}

int Level::ScriptAddManagedObject(lua_State* state)
{
    if (lua_gettop(state) < 2 || !lua_isuserdata(state, 1))
        return 0;
    Core::Object* object = ToManagedObject(state, 1);
    const char* name = lua_tostring(state, 2);
    AddManagedObject(object, name ? name : "");
    return 0;
}

int Level::ScriptSetName(lua_State* state)
{
    if (lua_gettop(state) < 1)
        return 0;
    SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int Level::ScriptGetName(lua_State* state)
{
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int Level::ScriptSetClearBackBuffer(lua_State* state)
{
    if (lua_gettop(state) < 1)
        return 0;
    SetClearBackBuffer(lua_toboolean(state, 1) != 0);
    return 0;
}

int Level::ScriptGetClearBackBuffer(lua_State* state)
{
    lua_pushboolean(state, m_clearBackBuffer);
    return 1;
}

int Level::ScriptSetClearColor(lua_State* state)
{
    if (!lua_istable(state, 1))
        return 0;
    Math::Color color;
    Core::ToColor(state, 1, color.r, color.g, color.b, color.a);
    SetClearColor(color);
    return 0;
}

int Level::ScriptGetClearColor(lua_State* state)
{
    Core::PushColor(state, m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
    return 1;
}

int Level::ScriptSetScript(lua_State* state)
{
    if (lua_gettop(state) < 1)
        return 0;
    SetScriptName(Core::CheckScriptString(state, 1));
    return 0;
}

int Level::ScriptRunScript(lua_State* state)
{
    (void)state;
    LoadScript();
    return 0;
}

} // namespace Brightloom
