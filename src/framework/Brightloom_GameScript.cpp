// The "Game" script table: how scripts reach the game. Almost every record unpacks its arguments,
// calls one of the game's operations and pushes the result; a record that needs arguments and gets
// fewer does nothing and returns no result.
//
// The table keeps its designed order. The network records live with the network facade's script
// entries (Brightloom_GameNetworkScript.cpp).
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameNetworkScript.h"

#include "audio/Sound_Engine.h"
#include "collision/Collision_Engine.h"
#include "collision/Collision_Utilities.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_ScriptHandOver.h"
#include "framework/Lua_ScriptEngine.h"
#include "physics/Physics_Engine.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace Brightloom {

namespace {

// Hands a list of names to the script as an array table that starts at index 1: {"a", "b"} becomes
// t[1] = "a", t[2] = "b". An empty list pushes nothing, so the script gets nil instead of an empty
// table and has to test for it before taking a length or looping.
int PushNames(lua_State* state, const std::vector<std::string>& names)
{
    if (names.empty())
        return 0;
    // The caller holds the list (see Brightloom_ScriptHandOver.h).
    const UnrefusedScriptStep handOver;
    lua_createtable(state, static_cast<int>(names.size()), 0);
    // Each turn pushes one string above the table, which puts the table at -2; lua_rawseti then
    // pops the string, so the table is on top again for the next turn and for the return.
    for (std::size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(state, names[i].data(), names[i].size());
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// A script string with its real length, so that a zero byte inside it reaches the name checks.
std::string CheckFullString(lua_State* state, int index)
{
    // Called for the check alone. The plain pointer it returns is dropped, since read as a C
    // string it would end at the first zero byte: "a\0b" would shrink to "a" and pass RefuseName,
    // while the three real bytes are refused there.
    Core::CheckScriptString(state, index);
    std::size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    return std::string(text, length);
}

// --- object and window --------------------------------------------------------------------------

int ObjectFunction(Game& game, lua_State* state)
{
    // Lets another script call a function of the game's own script by name. The cast is not
    // checked at run time, so it relies on GetScript giving a LuaScript or null.
    LuaScript* script = static_cast<LuaScript*>(game.GetScript());
    if (!Core::HasScriptArguments(state) || !script || script->IsNotLoaded())
        return 0;
    const char* name = Core::CheckScriptString(state, 1);
    // The second argument is optional and says how many results the caller wants; without it the
    // call hands back none.
    const int resultCount = Core::HasScriptArguments(state, 2) ? Core::CheckScriptInteger(state, 2) : 0;
    // A negative count, which Lua's own call functions take as "all results", is refused. So is a
    // call from the game script's own thread, which would be the script calling itself through
    // this entry.
    if (resultCount < 0 || script->GetThread() == state)
        return 0;
    return CallAnotherScript(script, state, name, 1, resultCount);
}

// The title is part of a saved game: Game::Save writes it and Game::Load sets it again, so a load
// replaces what a script set here.
int SetTitle(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    game.SetTitle(Core::CheckScriptString(state, 1));
    return 0;
}

int GetTitle(Game& game, lua_State* state)
{
    return PushHeldText(state, game.GetTitle());
}

int SetIcon(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    game.SetIcon(Core::CheckScriptString(state, 1));
    return 0;
}

int GetIcon(Game& game, lua_State* state)
{
    return PushHeldText(state, game.GetIcon());
}

// Needs no game instance, hence the unnamed parameter. Game::GetSavesDirectory adds "/Saves" to
// this same folder.
int GetDirectory(Game&, lua_State* state)
{
    return PushHeldText(state, Game::GetDirectory());
}

int GetExecutableName(Game&, lua_State* state)
{
    return PushHeldText(state, Game::GetExecutableName());
}

int GetExecutableNameNoExtension(Game&, lua_State* state)
{
    return PushHeldText(state, Game::GetExecutableNameNoExtension());
}

// --- levels -------------------------------------------------------------------------------------

int GetCurrentLevel(Game& game, lua_State* state)
{
    // A load puts a newly read Level object in place of the running one, so a script should ask
    // again after a load and not keep the old value.
    Level* level = game.GetCurrentLevel();
    if (!level)
        return 0;
    level->PushToScript(state);
    return 1;
}

int GetCurrentLevelIndex(Game& game, lua_State* state)
{
    // Indices start at 0, and the last one is GetLevelsCount() - 1; Game::Load holds saved indices
    // to the same range.
    lua_pushnumber(state, game.GetCurrentLevelIndex());
    return 1;
}

int GetLevelsCount(Game& game, lua_State* state)
{
    LevelFactory* factory = game.GetLevelFactory();
    lua_pushnumber(state, factory ? factory->GetLevelsCount() : 0);
    return 1;
}

// The argument's actual type picks the meaning: a number is a level index, a string a level name.
// lua_type is used because lua_isnumber also accepts numeric strings, and the string "3" has to
// mean the level named "3", not index 3.
int GoToLevel(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    if (lua_type(state, 1) == LUA_TNUMBER) {
        // Read as a double and tested before the cast, because converting an out-of-range double
        // to unsigned int is undefined in C++. 2.9 goes to level 2 and -0.5 to level 0, while -1
        // and 4294967296 are turned away.
        const double target = lua_tonumber(state, 1);
        // Only values that truncate to an unsigned int convert; NaN, negatives and huge values
        // name no level.
        if (!(target > -1.0 && target < 4294967296.0))
            return 0;
        game.GoToLevel(static_cast<unsigned int>(target));
        return 0;
    }
    game.GoToLevel(std::string(Core::CheckScriptString(state, 1)));
    return 0;
}

int GoToNextLevel(Game& game, lua_State*)
{
    game.GoToNextLevel();
    return 0;
}

int GoToPreviousLevel(Game& game, lua_State*)
{
    game.GoToPreviousLevel();
    return 0;
}

int GoToLastLevel(Game& game, lua_State*)
{
    game.GoToLastLevel();
    return 0;
}

int GoToFirstLevel(Game& game, lua_State*)
{
    game.GoToFirstLevel();
    return 0;
}

int GoToStartingLevel(Game& game, lua_State*)
{
    game.GoToStartingLevel();
    return 0;
}

int RestartLevel(Game& game, lua_State*)
{
    game.RestartLevel();
    return 0;
}

// --- saves and replays --------------------------------------------------------------------------
// The requests answer whether they were taken: false for a name or a moment they refuse. The file
// itself is written at the next frame; a write that fails there is reported on the log.

int Save(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // True means only that the request is noted. The game keeps a single pending file operation,
    // so a later request before the files are handled takes its place: Save followed by Load in
    // one frame only loads.
    return Core::PushScriptBoolean(state, game.Save(CheckFullString(state, 1)));
}

int Load(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The file is not opened here, so a missing or damaged one still answers true. It is refused
    // later, and the running game is then brought back from its snapshot in memory.
    return Core::PushScriptBoolean(state, game.Load(CheckFullString(state, 1)));
}

int ReplayRecordingStart(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // False does not always mean that nothing happened: in a network game the recording starts,
    // but no start state is saved and the answer is false. Otherwise the name "run1" asks for the
    // save "run1_gameSaved".
    return Core::PushScriptBoolean(state, game.ReplayRecordingStart(CheckFullString(state, 1)));
}

int ReplayStart(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // For "run1" both "run1_replayData" and "run1_gameSaved" must be readable. The running game is
    // saved to disk first, since the end of the replay loads it back from there.
    return Core::PushScriptBoolean(state, game.ReplayStart(CheckFullString(state, 1)));
}

int ReplayRecordingStop(Game& game, lua_State* state)
{
    // False when nothing is being recorded or a replay is playing. In a network game the recording
    // does stop, but no replay file is asked for, so that is false too.
    return Core::PushScriptBoolean(state, game.ReplayRecordingStop());
}

int ReplayStop(Game& game, lua_State*)
{
    // Does nothing unless a replay is playing. Otherwise it requests a load of the game saved when
    // the replay started, so that game returns with the next file operations and not within this
    // call.
    game.ReplayStop();
    return 0;
}

int GetSavedGames(Game& game, lua_State* state)
{
    // The temporary list lives until PushNames returns, which is how this caller holds it.
    // Game::ListSavedGames drops names ending in _gameSaved or _replayData in either case, so the
    // two files of a recording are not offered as saves.
    return PushNames(state, game.GetSavedGames());
}

int GetReplayFiles(Game& game, lua_State* state)
{
    // Game::ListReplays cuts the suffix off, "run1_replayData" giving "run1", which is the form
    // ReplayStart takes.
    return PushNames(state, game.GetReplayFiles());
}

// --- engines and devices ------------------------------------------------------------------------

int GetCollisionEngine(Game& game, lua_State* state)
{
    // A load reads into this same engine object, unlike the level and the physics engine, which it
    // replaces.
    Collision2D::CollisionEngine* engine = game.GetCollisionEngine();
    if (!engine)
        return 0;
    engine->PushToScript(state);
    return 1;
}

int GetPhysicsEngine(Game& game, lua_State* state)
{
    // Game::Load swaps in the physics engine read from the file, so one fetched before a load is
    // no longer the game's.
    Physics2D::PhysicsEngine* engine = game.GetPhysicsEngine();
    if (!engine)
        return 0;
    engine->PushToScript(state);
    return 1;
}

// Serves the GetSoundEngine and GetSceneGraph records. Keeping those names in the table lets a
// script call them and get nil, where a missing name would raise an error.
int PushNothing(Game&, lua_State*)
{
    return 0;
}

int GetKeyboard(Game& game, lua_State* state)
{
    // Declared before handOver, so it is destroyed after it and the reference outlasts the whole
    // step.
    Core::Ptr<Input::Keyboard> keyboard = game.GetKeyboard();
    if (!keyboard)
        return 0;
    // The reference is held across the push (see Brightloom_ScriptHandOver.h).
    const UnrefusedScriptStep handOver;
    return Core::PushObjectToScript(state, keyboard.Get());
}

int GetMouse(Game& game, lua_State* state)
{
    Core::Ptr<Input::Mouse> mouse = game.GetMouse();
    if (!mouse)
        return 0;
    // The reference is held across the push (see Brightloom_ScriptHandOver.h).
    const UnrefusedScriptStep handOver;
    return Core::PushObjectToScript(state, mouse.Get());
}

int SetMasterVolume(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    const float volume = Core::CheckScriptFloat(state, 1);
    // NaN leaves the volume as it was; it compares false with everything, so a later range test
    // could let it through. Infinities pass this test.
    if (std::isnan(volume))
        return 0;
    game.SetMasterVolume(volume);
    return 0;
}

int GetMasterVolume(Game& game, lua_State* state)
{
    SoundEngine* sound = game.GetSoundEngine();
    lua_pushnumber(state, sound ? sound->GetMasterVolume() : 0.0f);
    return 1;
}

// --- screen and frame rate ----------------------------------------------------------------------

int GetResolutionWidth(Game& game, lua_State* state)
{
    lua_pushinteger(state, game.GetResolutionWidth());
    return 1;
}

int GetResolutionHeight(Game& game, lua_State* state)
{
    lua_pushinteger(state, game.GetResolutionHeight());
    return 1;
}

int SetDesiredFrameRate(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    game.SetDesiredFrameRate(Core::CheckScriptNumber(state, 1));
    return 0;
}

int LockFrameRate(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Lua counts only false and nil as false, so 0 and the empty string switch the lock on. The
    // same holds for the other records here that read a flag this way.
    game.LockFrameRate(lua_toboolean(state, 1) != 0);
    return 0;
}

int IsFrameRateLocked(Game& game, lua_State* state)
{
    return Core::PushScriptBoolean(state, game.IsFrameRateLocked());
}

int GetDesiredFrameRate(Game& game, lua_State* state)
{
    lua_pushnumber(state, game.GetDesiredFrameRate());
    return 1;
}

int GetCurrentFrameRate(Game& game, lua_State* state)
{
    lua_pushnumber(state, game.GetCurrentFrameRate());
    return 1;
}

int SetVSync(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    game.SetVSync(lua_toboolean(state, 1) != 0);
    return 0;
}

int IsVSync(Game& game, lua_State* state)
{
    return Core::PushScriptBoolean(state, game.IsVSync());
}

int ToggleFullScreen(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    game.ToggleFullScreen(lua_toboolean(state, 1) != 0);
    return 0;
}

int IsFullScreen(Game& game, lua_State* state)
{
    return Core::PushScriptBoolean(state, game.IsFullScreen());
}

int AutoToggleFullScreen(Game& game, lua_State*)
{
    game.AutoToggleFullScreen();
    return 0;
}

int Exit(Game&, lua_State*)
{
    Engine::Application::Exit();
    return 0;
}

// --- collision, physics and ownership -----------------------------------------------------------

int AddCollisionAssets(Game& game, lua_State* state)
{
    // A first argument that is no userdata, such as nil or a table, is ignored quietly; only
    // userdata goes on to the type check.
    if (!Core::HasScriptArguments(state) || !lua_isuserdata(state, 1))
        return 0;
    Collision2D::CollisionActor* actor = Core::CheckScriptObject<Collision2D::CollisionActor>(state, 1);
    // The comparison below is by pointer, so two actors with equal contents both go in. Once
    // added, an asset belongs to the game, which holds it in a unique_ptr and writes it into each
    // save.
    std::vector<Collision2D::CollisionActor*> assets;
    game.GetCollisionAssets(assets);
    // The game frees each asset once; one handed over twice is still held once.
    if (std::find(assets.begin(), assets.end(), actor) == assets.end())
        game.AddCollisionAssets(actor);
    return 0;
}

int GetCollisionAssets(Game& game, lua_State* state)
{
    // Unlike the name lists, an empty result here is still a table. The pointers are borrowed: the
    // game goes on owning the actors.
    std::vector<Collision2D::CollisionActor*> assets;
    game.GetCollisionAssets(assets);
    const UnrefusedScriptStep handOver;
    lua_createtable(state, static_cast<int>(assets.size()), 0);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        Core::PushScriptObject(state, assets[i], "CollisionActor");
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Named apart from the free function SetOneWayCollision that it calls. The setting does not belong
// to a Game object, yet Game::Save stores it and Game::Load puts it back.
int SetOneWayCollisionRecord(Game&, lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetOneWayCollision(lua_toboolean(state, 1) != 0);
    return 0;
}

int AddManagedObject(Game& game, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2) || !lua_isuserdata(state, 1))
        return 0;
    Core::Object* object = CheckManagedObjectArgument(state, 1, game);
    // lua_tostring gives null for anything but a string or a number, and such an object is added
    // under an empty name. A number becomes its text, 7 giving "7".
    const char* name = lua_tostring(state, 2);
    game.AddManagedObject(object, name ? name : "");
    return 0;
}

// Pairs the name a script uses with the function that serves it; the two differ for the one-way
// setting, the entries served by PushNothing and the network ones. The null pair closes the table,
// so new records go above it.
const Core::ScriptFunctionRecord<Game> kGameScriptFunctions[] = {
    {"ObjectFunction", &ObjectFunction},
    {"SetTitle", &SetTitle},
    {"GetTitle", &GetTitle},
    {"SetIcon", &SetIcon},
    {"GetIcon", &GetIcon},
    {"GetDirectory", &GetDirectory},
    {"GetExecutableName", &GetExecutableName},
    {"GetExecutableNameNoExtension", &GetExecutableNameNoExtension},
    {"GetCurrentLevel", &GetCurrentLevel},
    {"GetCurrentLevelIndex", &GetCurrentLevelIndex},
    {"GetLevelsCount", &GetLevelsCount},
    {"GoToLevel", &GoToLevel},
    {"GoToNextLevel", &GoToNextLevel},
    {"GoToPreviousLevel", &GoToPreviousLevel},
    {"GoToLastLevel", &GoToLastLevel},
    {"GoToFirstLevel", &GoToFirstLevel},
    {"GoToStartingLevel", &GoToStartingLevel},
    {"RestartLevel", &RestartLevel},
    {"Save", &Save},
    {"Load", &Load},
    {"ReplayRecordingStart", &ReplayRecordingStart},
    {"ReplayStart", &ReplayStart},
    {"ReplayRecordingStop", &ReplayRecordingStop},
    {"ReplayStop", &ReplayStop},
    {"GetSavedGames", &GetSavedGames},
    {"GetReplayFiles", &GetReplayFiles},
    {"GetCollisionEngine", &GetCollisionEngine},
    {"GetPhysicsEngine", &GetPhysicsEngine},
    {"GetNetworkEngine", &GameScriptGetNetworkEngine},
    {"GetSoundEngine", &PushNothing},
    {"GetSceneGraph", &PushNothing},
    {"GetKeyboard", &GetKeyboard},
    {"GetMouse", &GetMouse},
    {"SetMasterVolume", &SetMasterVolume},
    {"GetMasterVolume", &GetMasterVolume},
    {"GetResolutionWidth", &GetResolutionWidth},
    {"GetResolutionHeight", &GetResolutionHeight},
    {"SetDesiredFrameRate", &SetDesiredFrameRate},
    {"LockFrameRate", &LockFrameRate},
    {"IsFrameRateLocked", &IsFrameRateLocked},
    {"GetDesiredFrameRate", &GetDesiredFrameRate},
    {"GetCurrentFrameRate", &GetCurrentFrameRate},
    {"SetVSync", &SetVSync},
    {"IsVSync", &IsVSync},
    {"ToggleFullScreen", &ToggleFullScreen},
    {"IsFullScreen", &IsFullScreen},
    {"AutoToggleFullScreen", &AutoToggleFullScreen},
    {"Exit", &Exit},
    {"AddCollisionAssets", &AddCollisionAssets},
    {"GetCollisionAssets", &GetCollisionAssets},
    {"SetOneWayCollision", &SetOneWayCollisionRecord},
    {"AddManagedObject", &AddManagedObject},
    {"NetworkStart", &GameScriptNetworkStart},
    {"NetworkShutdown", &GameScriptNetworkShutdown},
    {"HostNetworkGame", &GameScriptHostNetworkGame},
    {"JoinNetworkGame", &GameScriptJoinNetworkGame},
    {"IsNetworkGame", &GameScriptIsNetworkGame},
    {"IsServer", &GameScriptIsServer},
    {"GetOnlineSessionsCount", &GameScriptGetOnlineSessionsCount},
    {"GetOnlineSession", &GameScriptGetOnlineSession},
    {nullptr, nullptr},
};

// Nothing here refers to this object again: constructing it at program start is what ties the
// table to the script name "Game".
const Core::ScriptClass<Game> s_gameScript("Game", kGameScriptFunctions);

} // namespace

} // namespace Brightloom
