// One stage of the game: the logo screens, the menu, each playable board. The game holds exactly
// one current level, starts it, drives it through five passes every frame (FrameUpdate,
// PostUpdateObjects and PrePhysicsObjects before physics; UpdateTransforms before the scene
// update; RenderViewports after the clear), and ends it with EndGameObjects, OnEnd and Cleanup.
//
// A level may run a script of its own from "\Resources\Scripts\": its global functions
// "Constructor", "OnStart", "Update" (with dt) and "OnEnd" are called at those places; a missing
// function or an error in one is ignored.
//
// Managed objects are objects a script handed over with "AddManagedObject". The level holds one
// counted reference to each and drops it in Cleanup, so an object that something else also holds
// outlives the level instead of being freed twice.
#pragma once

#include "core/Core_Object.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Viewport.h"
#include "math/Math_Color.h"

#include <string>
#include <vector>

class LuaScript;

namespace Brightloom {

class Level : public Core::Object {
public:
    static const char ScriptClassName[];

    Level();
    // Runs Cleanup (nothing when the game already did), then lets go of the rest.
    ~Level() override;

    void* GetScript() override;
    const char* GetClassName() const override { return "Brightloom::Level"; }
    std::size_t GetSize() const override { return sizeof(Level); }
    std::size_t GetHeldBytes() const override;
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // The level-script functions "OnStart", "OnEnd" and "Update"; nothing without a loaded script.
    virtual void OnStart();
    virtual void OnEnd();
    virtual void Update(float dt);

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetClearBackBuffer(bool clear) { m_clearBackBuffer = clear; }
    bool GetClearBackBuffer() const { return m_clearBackBuffer; }
    void SetClearColor(const Math::Color& color) { m_clearColor = color; }
    const Math::Color& GetClearColor() const { return m_clearColor; }

    // The file name of the level script inside "\Resources\Scripts\".
    void SetScriptName(const std::string& name) { m_scriptName = name; }
    const std::string& GetScriptName() const { return m_scriptName; }
    // Creates the script when there is none, stores the level as its global "self", loads the
    // file and calls its "Constructor". A file that does not compile is reported and ends the
    // program (the script engine's "Script Error").
    void LoadScript();

    // Takes a counted reference; null is ignored.
    void AddManagedObject(Core::Object* object, const std::string& name);
    const std::vector<Core::Ptr<Core::Object>>& GetManagedObjects() const { return m_managedObjects; }
    const std::vector<std::string>& GetManagedObjectNames() const { return m_managedObjectNames; }

    // Layers, in index order: a layer's index is its place in the list, and its scene group hangs
    // under the game's scene graph. A layer added twice is listed twice.
    void AddLayer(Layer* layer);
    std::size_t GetLayersCount() const { return m_layers.size(); }
    // Null past the count; by name, the first in index order.
    Layer* GetLayer(std::size_t index) const;
    Layer* GetLayer(const std::string& name) const;
    // Drawn in list order; null and a viewport already listed are ignored.
    void AddViewport(Viewport* viewport);
    // The first occurrence; nothing when absent.
    void RemoveViewport(Viewport* viewport);
    std::size_t GetViewportsCount() const { return m_viewports.size(); }
    Viewport* GetViewport(std::size_t index) const;
    Viewport* GetViewport(const std::string& name) const;
    // All objects, layer after layer, each layer's in ascending id.
    void GetGameObjects(std::vector<GameObject*>& out) const;
    void GetGameObjectsByName(const std::string& name, std::vector<GameObject*>& out) const;

    // The five frame passes, in the order the game runs them.
    void FrameUpdate(float dt);
    void PostUpdateObjects(float dt);
    void PrePhysicsObjects(float dt);
    void UpdateTransforms();
    void RenderViewports(float dt);

    // OnEnd of every object, layer by layer.
    void EndGameObjects();
    // Releases everything the level runs; only the first call does anything.
    void Cleanup();
    bool IsCleanedUp() const { return m_cleanedUp; }

    // Script entries of the "Level" table.
    int ScriptObjectFunction(lua_State* state);
    int ScriptAddManagedObject(lua_State* state);
    int ScriptSetName(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptSetClearBackBuffer(lua_State* state);
    int ScriptGetClearBackBuffer(lua_State* state);
    int ScriptSetClearColor(lua_State* state);
    int ScriptGetClearColor(lua_State* state);
    int ScriptSetScript(lua_State* state);
    int ScriptRunScript(lua_State* state);
    int ScriptAddLayer(lua_State* state);
    int ScriptGetLayersCount(lua_State* state);
    int ScriptGetLayer(lua_State* state);
    int ScriptAddViewport(lua_State* state);
    int ScriptRemoveViewport(lua_State* state);
    int ScriptGetViewportsCount(lua_State* state);
    int ScriptGetViewport(lua_State* state);
    int ScriptGetGameObjects(lua_State* state);
    int ScriptGetGameObjectsByName(lua_State* state);

    // Music: the level's jukebox, stepped after the listener every frame and stopped in Cleanup.
    // CreateJukeBox replaces the jukebox without stopping the old one; null leaves none.
    void CreateJukeBox(JukeBox* jukeBox) { m_jukeBox = jukeBox; }
    JukeBox* GetJukeBox() const { return m_jukeBox.Get(); }
    int ScriptCreateJukeBox(lua_State* state);
    int ScriptGetJukeBox(lua_State* state);

    // Saved games: layers, viewports, colour, name, jukebox, flags and script; Load refuses a
    // level that contradicts itself (see Brightloom_LevelSave.cpp).
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;

private:
    // Calls the named level-script function with the `argumentCount` values on top of the script's
    // stack; the values are dropped when there is no loaded script.
    void CallScriptFunction(const char* name, int argumentCount);
    // Moves the sound listener to the active-listener camera; a camera in no layer has no depth
    // to give, so the listener stays where it was.
    void UpdateListener();
    static int PushGameObjects(lua_State* state, const std::vector<GameObject*>& objects);

    LuaScript* m_script = nullptr;
    std::vector<Core::Ptr<Core::Object>> m_managedObjects;
    std::vector<std::string> m_managedObjectNames;
    std::string m_scriptName;
    std::vector<Core::Ptr<Layer>> m_layers;
    std::vector<Core::Ptr<Viewport>> m_viewports;
    Math::Color m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::string m_name;
    bool m_cleanedUp = false;
    bool m_clearBackBuffer = false;
    // Music.
    Core::Ptr<JukeBox> m_jukeBox;
};

} // namespace Brightloom
