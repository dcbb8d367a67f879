/*
 * Runs one level: it owns the layers, viewports, managed objects, jukebox and optional Lua script,
 * and passes the game's frame steps on to them. LoadScript must come before the script callbacks
 * have any effect, and Cleanup ends them by destroying the script. Layers are reached by index
 * with a counted reference held during each call, because scripts and objects may change the level
 * while it is being stepped. The Script methods are the Lua side of the same operations: they
 * check the argument types, call the C++ method and return the number of values pushed.
 */
#include "framework/Brightloom_Level.h"

#include "audio/Sound_Engine.h"
#include "core/Core_Containers.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

namespace Brightloom {

namespace {

Core::Object* CreateLevelObject()
{
    return VW_NEW(Brightloom_Level) Level();
}

// Ties the factory to the same text that GetClassName returns, so the two have to be changed
// together.
VW_REGISTER_CLASS_NAMED(s_levelRegistration, &CreateLevelObject, "Brightloom::Level");

} // namespace

const char Level::ScriptClassName[] = "Level";

// Maps the names seen by Lua to member functions. A new script method needs a row here as well as
// its declaration, and the null pair must stay last because it marks the end.
const Core::ScriptMethodRecord<Level> kLevelScriptMethods[] = {
    {"ObjectFunction", &Level::ScriptObjectFunction},
    {"AddManagedObject", &Level::ScriptAddManagedObject},
    {"SetName", &Level::ScriptSetName},
    {"GetName", &Level::ScriptGetName},
    {"AddLayer", &Level::ScriptAddLayer},
    {"GetLayersCount", &Level::ScriptGetLayersCount},
    {"GetLayer", &Level::ScriptGetLayer},
    {"AddViewport", &Level::ScriptAddViewport},
    {"RemoveViewport", &Level::ScriptRemoveViewport},
    {"GetViewportsCount", &Level::ScriptGetViewportsCount},
    {"GetViewport", &Level::ScriptGetViewport},
    {"CreateJukeBox", &Level::ScriptCreateJukeBox},
    {"GetJukeBox", &Level::ScriptGetJukeBox},
    {"SetClearBackBuffer", &Level::ScriptSetClearBackBuffer},
    {"GetClearBackBuffer", &Level::ScriptGetClearBackBuffer},
    {"SetClearColor", &Level::ScriptSetClearColor},
    {"GetClearColor", &Level::ScriptGetClearColor},
    {"GetGameObjects", &Level::ScriptGetGameObjects},
    {"GetGameObjectsByName", &Level::ScriptGetGameObjectsByName},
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

std::size_t Level::GetHeldBytes() const
{
    return GetSize() + m_name.capacity() + ManagedListBytes(m_managedObjects, m_managedObjectNames) +
           ScriptHeldBytes(m_script);
}

void* Level::GetScript()
{
    return m_script;
}

void Level::CallScriptFunction(const char* name, int argumentCount)
{
    // Without a script there is no stack to tidy, so a caller with arguments must make sure that
    // m_script exists before pushing them.
    if (!m_script)
        return;
    lua_State* thread = m_script->GetThread();
    if (m_script->IsNotLoaded()) {
        // Drops the arguments that the call would have used up; otherwise the stack would grow
        // with every skipped call.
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
    // Tested here as well as in CallScriptFunction, because dt is pushed onto the script's own
    // stack before that call.
    if (!m_script || m_script->IsNotLoaded())
        return;
    lua_pushnumber(m_script->GetThread(), dt);
    CallScriptFunction("Update", 1);
}

void Level::LoadScript()
{
    // An existing script object is used again, so a second LoadScript loads into the same one.
    if (!m_script)
        m_script = CreateScript();
    lua_State* thread = m_script->GetThread();
    // Set before the file is loaded, so "self" is there by the time "Constructor" runs.
    SetScriptGlobal(thread, "self", *this);
    const std::string path = std::string(Game::GetDirectory()) + "\\Resources\\Scripts\\" + m_scriptName;
    m_script->LoadFile(path.c_str());
    CallScriptFunction("Constructor", 0);
}

void Level::AddManagedObject(Core::Object* object, const std::string& name)
{
    AppendManagedObject(m_managedObjects, m_managedObjectNames, object, name);
}

void Level::AddLayer(Layer* layer)
{
    if (!layer)
        return;
    // Taken before the append, so it equals the new layer's place: with two layers already listed,
    // the third gets index 2.
    const auto index = static_cast<std::int32_t>(m_layers.size());
    // Listed and in the scene, or neither, before it takes its index.
    m_layers.emplace_back(layer);
    try {
        Game* game = Game::GetInstance();
        // Without a game or scene graph the layer is still listed and numbered, only not attached
        // to a scene.
        if (Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr)
            sceneGraph->AddChild(Core::Ptr<Engine::Node>(layer->GetSceneGroup()));
    } catch (...) {
        m_layers.pop_back();
        throw;
    }
    // Adding the same layer at places 0 and 1 calls this twice, the second time with 1.
    layer->SetIndex(index);
}

Layer* Level::GetLayer(std::size_t index) const
{
    return index < m_layers.size() ? m_layers[index].Get() : nullptr;
}

Layer* Level::GetLayer(const std::string& name) const
{
    for (const Core::Ptr<Layer>& layer : m_layers) {
        if (layer->GetName() == name)
            return layer.Get();
    }
    return nullptr;
}

void Level::AddViewport(Viewport* viewport)
{
    if (!viewport)
        return;
    // Compares pointers, not names. Two viewports may share a name, and the lookup by name then
    // finds the one listed first.
    for (const Core::Ptr<Viewport>& held : m_viewports) {
        if (held.Get() == viewport)
            return;
    }
    m_viewports.emplace_back(viewport);
}

void Level::RemoveViewport(Viewport* viewport)
{
    for (auto it = m_viewports.begin(); it != m_viewports.end(); ++it) {
        if (it->Get() == viewport) {
            // Erasing makes the iterator invalid, so the loop must be left at once.
            m_viewports.erase(it);
            return;
        }
    }
}

Viewport* Level::GetViewport(std::size_t index) const
{
    return index < m_viewports.size() ? m_viewports[index].Get() : nullptr;
}

Viewport* Level::GetViewport(const std::string& name) const
{
    for (const Core::Ptr<Viewport>& viewport : m_viewports) {
        if (viewport->GetName() == name)
            return viewport.Get();
    }
    return nullptr;
}

void Level::GetGameObjects(std::vector<GameObject*>& out) const
{
    out.clear();
    std::vector<GameObject*> layerObjects;
    for (const Core::Ptr<Layer>& layer : m_layers) {
        // The buffer is shared by all layers, so this relies on each layer replacing its contents.
        // If a layer appended instead, the objects of earlier layers would be copied to the result
        // again.
        layer->GetGameObjects(layerObjects);
        out.insert(out.end(), layerObjects.begin(), layerObjects.end());
    }
}

void Level::GetGameObjectsByName(const std::string& name, std::vector<GameObject*>& out) const
{
    out.clear();
    std::vector<GameObject*> layerObjects;
    for (const Core::Ptr<Layer>& layer : m_layers) {
        layer->GetGameObjectsByName(name, layerObjects);
        out.insert(out.end(), layerObjects.begin(), layerObjects.end());
    }
}

void Level::UpdateListener()
{
    // Each missing piece, from camera to sound engine, leaves the listener where it is. Otherwise
    // a camera at (3, 4) in a layer with z order 0.5 puts it at (3, 4, 0.5).
    Camera* camera = Camera::GetActiveListener();
    if (!camera)
        return;
    Layer* layer = camera->GetLayer();
    if (!layer)
        return;
    Game* game = Game::GetInstance();
    if (SoundEngine* sound = game ? game->GetSoundEngine() : nullptr)
        sound->SetListenerPosition(Math::Vector3D(camera->GetPositionX(), camera->GetPositionY(), layer->GetZOrder()));
}

void Level::FrameUpdate(float dt)
{
    // The level script goes first and the layers follow. The listener is moved only after them, so
    // it uses the camera position that this frame's updates produced.
    Update(dt);
    // Indexed: an object's update may add a layer.
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        // The counted copy keeps the layer alive if its own update empties the list, and it stays
        // good if the vector moves its storage. The size is read again on each pass, so a layer
        // added during the loop is still updated in this frame.
        Core::Ptr<Layer> layer = m_layers[i];
        layer->Update(dt);
    }
    UpdateListener();
    if (m_jukeBox)
        m_jukeBox->Update(dt);
}

void Level::PostUpdateObjects(float dt)
{
    // Walks by index with a held copy for the same reason as FrameUpdate, as do the other passes
    // over the layers.
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Core::Ptr<Layer> layer = m_layers[i];
        layer->PostUpdateObjects(dt);
    }
}

void Level::PrePhysicsObjects(float dt)
{
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Core::Ptr<Layer> layer = m_layers[i];
        layer->PrePhysicsObjects(dt);
    }
}

void Level::UpdateTransforms()
{
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Core::Ptr<Layer> layer = m_layers[i];
        layer->UpdateTransforms();
    }
}

void Level::RenderViewports(float dt)
{
    (void)dt;
    Game* game = Game::GetInstance();
    Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr;
    if (!sceneGraph)
        return;
    // The count is set before any viewport is selected; with two viewports, the loop then selects
    // 0 and 1.
    sceneGraph->SetViewportCount(static_cast<int>(m_viewports.size()));
    // A copy: a script run from a draw may change the list.
    const std::vector<Core::Ptr<Viewport>> viewports = m_viewports;
    // Works on the copy throughout: a viewport removed during drawing is still rendered this time,
    // and one added waits for the next call.
    for (std::size_t i = 0; i < viewports.size(); ++i) {
        sceneGraph->SetCurrentViewport(static_cast<int>(i));
        viewports[i]->Render(dt);
    }
}

void Level::EndGameObjects()
{
    // Leaves the layers listed and intact. Cleanup does not call this, so the objects' ending has
    // to be run before it.
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Core::Ptr<Layer> layer = m_layers[i];
        layer->EndGameObjects();
    }
}

void Level::Cleanup()
{
    if (m_cleanedUp)
        return;
    // The layers clean up while they are still listed and the scene graph, script and managed
    // objects are still in place. The list is emptied only afterwards.
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        Core::Ptr<Layer> layer = m_layers[i];
        layer->Cleanup();
    }
    m_layers.clear();
    m_viewports.clear();
    if (m_jukeBox) {
        // Stopped explicitly, because dropping the level's reference does not destroy a jukebox
        // that is also held elsewhere.
        m_jukeBox->StopMusic();
        m_jukeBox = nullptr;
    }
    Game* game = Game::GetInstance();
    // This acts on the game's scene graph, not on the groups of this level alone. Layers of a
    // following level therefore have to be added after this cleanup.
    if (Engine::SceneGraph* sceneGraph = game ? game->GetSceneGraph() : nullptr)
        sceneGraph->RemoveAllChildren();
    if (m_script) {
        DestroyScript(m_script);
        // The null pointer turns later script callbacks into no-ops, so OnEnd must run before
        // Cleanup to reach the script.
        m_script = nullptr;
    }
    // Released, not deleted: whoever else holds one of them keeps it alive. The lists are taken
    // first, so a destructor that reaches this level finds them empty.
    std::vector<Core::Ptr<Core::Object>> objects;
    objects.swap(m_managedObjects);
    m_managedObjectNames.clear();
    // Resetting one by one releases the references in the order in which the objects were added.
    for (Core::Ptr<Core::Object>& object : objects)
        object.Reset();
    m_cleanedUp = true;
}

int Level::ScriptObjectFunction(lua_State* state)
{
    return CallObjectFunction(m_script, state);
}

int Level::ScriptAddManagedObject(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    Core::Object* object = CheckManagedObjectArgument(state, 1, *this);
    // lua_tostring gives null for a value that is neither a string nor a number, and the object is
    // then added under an empty name.
    const char* name = lua_tostring(state, 2);
    AddManagedObject(object, name ? name : "");
    return 0;
}

int Level::ScriptSetName(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int Level::ScriptGetName(lua_State* state)
{
    // Pushed with its length, so a name containing a zero byte reaches the script whole.
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int Level::ScriptSetClearBackBuffer(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetClearBackBuffer(lua_toboolean(state, 1) != 0);
    return 0;
}

int Level::ScriptGetClearBackBuffer(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_clearBackBuffer);
}

int Level::ScriptSetClearColor(lua_State* state)
{
    if (!lua_istable(state, 1))
        return 0;
    SetClearColor(Math::ReadScriptColor(state, 1));
    return 0;
}

int Level::ScriptGetClearColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_clearColor);
}

int Level::ScriptSetScript(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Stores only the file name. Nothing is loaded until "RunScript" is called.
    SetScriptName(Core::CheckScriptString(state, 1));
    return 0;
}

int Level::ScriptRunScript(lua_State* state)
{
    (void)state;
    LoadScript();
    return 0;
}

int Level::ScriptAddLayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    AddLayer(Core::CheckScriptObject<Layer>(state, 1));
    return 0;
}

int Level::ScriptGetLayersCount(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(m_layers.size()));
    return 1;
}

int Level::ScriptGetLayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Layer* layer = nullptr;
    // lua_type tells numbers from strings without converting, so 2 is an index but "2" is a layer
    // name. Indexes count from 0 here, unlike the tables built by PushGameObjects.
    if (lua_type(state, 1) == LUA_TNUMBER) {
        const int index = Core::CheckScriptInteger(state, 1);
        // A negative index is turned away before the cast, which would otherwise wrap it to a huge
        // unsigned value.
        layer = index >= 0 ? GetLayer(static_cast<std::size_t>(index)) : nullptr;
    } else if (lua_type(state, 1) == LUA_TSTRING) {
        layer = GetLayer(std::string(lua_tostring(state, 1)));
    }
    if (!layer)
        return 0;
    layer->PushToScript(state);
    return 1;
}

int Level::ScriptAddViewport(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    AddViewport(Core::CheckScriptObject<Viewport>(state, 1));
    return 0;
}

int Level::ScriptRemoveViewport(lua_State* state)
{
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    RemoveViewport(Core::CheckScriptObject<Viewport>(state, 1));
    return 0;
}

int Level::ScriptGetViewportsCount(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(m_viewports.size()));
    return 1;
}

int Level::ScriptGetViewport(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Viewport* viewport = nullptr;
    // Follows the same rules as ScriptGetLayer: a number from 0 is an index, a string is a name,
    // and a miss returns no value.
    if (lua_type(state, 1) == LUA_TNUMBER) {
        const int index = Core::CheckScriptInteger(state, 1);
        viewport = index >= 0 ? GetViewport(static_cast<std::size_t>(index)) : nullptr;
    } else if (lua_type(state, 1) == LUA_TSTRING) {
        viewport = GetViewport(std::string(lua_tostring(state, 1)));
    }
    if (!viewport)
        return 0;
    viewport->PushToScript(state);
    return 1;
}

int Level::PushGameObjects(lua_State* state, const std::vector<GameObject*>& objects)
{
    // The caller holds the list (see Brightloom_ScriptHandOver.h).
    const UnrefusedScriptStep handOver;
    // Reserves the array part up front, so filling the table does not have to grow it.
    lua_createtable(state, static_cast<int>(objects.size()), 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        objects[i]->PushToScript(state);
        // The object just pushed is on top and the table is one below, at -2. lua_rawseti pops the
        // object, so the table is on top again for the next pass. Three objects get the keys 1, 2
        // and 3.
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int Level::ScriptGetGameObjects(lua_State* state)
{
    std::vector<GameObject*> objects;
    // Any argument that is not a string, a number included, is ignored and gives the full list.
    if (Core::HasScriptArguments(state) && lua_type(state, 1) == LUA_TSTRING)
        GetGameObjectsByName(lua_tostring(state, 1), objects);
    else
        GetGameObjects(objects);
    return PushGameObjects(state, objects);
}

int Level::ScriptGetGameObjectsByName(lua_State* state)
{
    // Unlike ScriptGetGameObjects, a missing or non-string name returns no value at all, while a
    // name without matches returns an empty table.
    if (!Core::HasScriptArguments(state) || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    std::vector<GameObject*> objects;
    GetGameObjectsByName(lua_tostring(state, 1), objects);
    return PushGameObjects(state, objects);
}

// --- music ----------------------------------------------------------------------------------------

int Level::ScriptCreateJukeBox(lua_State* state)
{
    // Accepts full userdata only. Passing nil or an object that is not a jukebox leaves the
    // current one in place, so a script cannot clear it this way.
    if (Core::HasScriptArguments(state) && lua_type(state, 1) == LUA_TUSERDATA) {
        if (JukeBox* jukeBox = Core::ToScriptObject<JukeBox>(state, 1))
            CreateJukeBox(jukeBox);
    }
    return 0;
}

int Level::ScriptGetJukeBox(lua_State* state)
{
    // Pushes an explicit nil when there is no jukebox, so this entry returns exactly one value in
    // both cases.
    if (m_jukeBox)
        m_jukeBox->PushToScript(state);
    else
        lua_pushnil(state);
    return 1;
}

} // namespace Brightloom
