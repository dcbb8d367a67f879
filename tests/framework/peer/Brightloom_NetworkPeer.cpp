// One machine of a two-process network test: the game with a level of one layer and a prototype
// ("Ball", a plain game object), driven by a Lua script given on the command line. The script
// runs as a coroutine resumed once per frame after the game's update; every network notification
// and every Trace call prints one line on stdout, which the test compares with the expected trace.
//
// Usage: test_network_peer <script.lua> [time limit in seconds]
//
// VW_PEER_GAME names the game whose sessions the machines announce and hear (so that runs of other
// checkouts on the same machine, which use the same announcement port, stay apart); VW_PEER_MARKS
// is a folder through which the machines tell each other when something happened.
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameNetworkScript.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Lua_ScriptEngine.h"
#include "input/Input_Keyboard.h"
#include "math/Math_Box.h"
#include "platform/PAL_Window.h"

#include <SDL.h>
#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Brightloom::Game;
using Brightloom::KelNet;
using Brightloom::KelPlayer;

// Runs the game's frame loop and hands control to the script between frames. The script calls the
// C functions registered as Lua globals, which act on the one running game, its network engine and
// its current layer. Notifications arriving from the game are printed as they come, and the latest
// text is kept for the script to poll. The exit flag links both sides: the script or a failure
// sets it, and the loop tests it before the next frame. The game must exist while script functions
// run, since they fetch it without a check.
std::string g_lastText;
bool g_exit = false;
// Zero point of Now and of the time limit. It differs between processes, so moments of two
// machines are compared through Clock and the marks instead.
const auto g_start = std::chrono::steady_clock::now();

double Clock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string MarkPath(const char* name)
{
    const char* folder = std::getenv("VW_PEER_MARKS");
    // An unset or empty folder falls back to the working directory. With the folder /tmp/m, the
    // mark "ready" becomes /tmp/m/ready.mark.
    return std::string(folder && *folder ? folder : ".") + "/" + name + ".mark";
}

void Trace(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a line could reach its reader
    // late, or be lost if the process is killed.
    std::fflush(stdout);
}

class PeerLevel : public Brightloom::Level {
public:
    explicit PeerLevel(const std::string& name)
    {
        SetName(name);
        AddLayer(VW_NEW(Peer) Brightloom::Layer(0.0f));
    }
    void OnStart() override
    {
        // The base class starts the level first. Registering here has an effect only if the
        // network engine already exists; a script that starts the network later calls
        // RegisterPrototype itself.
        Level::OnStart();
        RegisterPrototype();
    }

    static void RegisterPrototype()
    {
        Game* game = Game::GetInstance();
        KelNet* network = game ? game->GetNetworkEngine() : nullptr;
        // Makes repeated calls harmless: both the level start and the script come here, and a
        // prototype already found under "Ball" is left alone.
        if (!network || network->FindBaseNetObject("Ball"))
            return;
        Core::Ptr<Brightloom::GameObject> ball(VW_NEW(Peer) Brightloom::GameObject());
        ball->SetName("ball");
        network->AddBaseNetObject(ball.Get(), "Ball");
    }
};

class PeerFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 2; }
    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        // Any index but 0 gives "two". The names must stay in step with GetLevelIndex, which maps
        // them back to 0 and 1.
        return VW_NEW(Peer) PeerLevel(index == 0 ? "one" : "two");
    }
    bool GetLevelIndex(const std::string& name, unsigned int& index) override
    {
        // An unknown name leaves the caller's index untouched.
        if (name != "one" && name != "two")
            return false;
        index = name == "one" ? 0 : 1;
        return true;
    }
};

class PeerGame : public Game {
public:
    PeerGame() : Game(Core::Ptr<Brightloom::LevelFactory>(VW_NEW(Peer) PeerFactory()), Engine::ApplicationSettings(), 0) {}

    bool OnPlayerRequest(KelPlayer* player) override
    {
        Trace("request " + player->GetName());
        return true;
    }
    void OnJoinReply(int code) override { Trace("reply " + std::to_string(code)); }
    void OnSessionJoined() override { Trace("joined"); }
    void OnSessionHosted() override { Trace("hosted"); }
    void OnSessionEnded() override { Trace("ended"); }
    // A client hears of the host's player while its join completes, in an order the network
    // decides; its scripts list the players once joined instead.
    void OnNetworkEventKind4(KelPlayer* player) override
    {
        // The host therefore prints a line for each player it is told of, while a client prints
        // one only for its own player.
        if (GetNetworkEngine()->IsServer() || player->IsLocal())
            Trace("entered " + player->GetName() + " " + std::to_string(player->GetID()));
    }
    void OnNetworkEventKind5(KelPlayer* player) override
    {
        Trace("exited " + player->GetName() + " " + std::to_string(player->GetID()));
    }
    void OnTextMessage(KelPlayer* sender, const std::string& text) override
    {
        Trace("text " + sender->GetName() + ": " + text);
        // Only the newest text is kept: if two arrive within one update, the trace shows both but
        // LastText returns the second.
        g_lastText = text;
    }
};

PeerGame* TheGame()
{
    // The cast holds because main creates a PeerGame and no other kind of game.
    return static_cast<PeerGame*>(Game::GetInstance());
}

KelNet* Network()
{
    return TheGame()->GetNetworkEngine();
}

Brightloom::Layer* CurrentLayer()
{
    Brightloom::Level* level = TheGame()->GetCurrentLevel();
    // Null while no level is current, so callers test the layer before using it.
    return level ? level->GetLayer(std::size_t{0}) : nullptr;
}

Brightloom::GameObject* FirstReplica()
{
    const auto& objects = Network()->GetReplicatedObjects();
    // The front of the list stands for "the ball" in all the ball functions, so scripts are meant
    // to have one replica at a time. The raw pointer is fetched anew on each call and not kept
    // across frames.
    return objects.empty() ? nullptr : objects.front().Get();
}

// --- script functions ----------------------------------------------------------------------------

template <int (*Record)(Game&, lua_State*)>
int GameRecord(lua_State* state)
{
    // The wrapped function is a template argument, so each instance is a plain function Lua can
    // call, with the running game supplied as the extra argument.
    return Record(*TheGame(), state);
}

int ScriptNow(lua_State* state)
{
    lua_pushnumber(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count());
    return 1;
}

// The monotonic clock every process reads alike, for comparing moments of different machines.
int ScriptClock(lua_State* state)
{
    lua_pushnumber(state, Clock());
    return 1;
}

// Mark(name): notes in the marks folder that this happened now.
int ScriptMark(lua_State* state)
{
    const std::string path = MarkPath(luaL_checkstring(state, 1));
    {
        // The inner block closes the stream, and so writes out the number, before the rename.
        // Another process polling for the mark then finds either no file or the whole number,
        // never half of one.
        std::ofstream out(path + ".part");
        // Seventeen significant digits bring a double back exactly. The default of six would turn
        // 123456.789 into 123457, too coarse for comparing moments.
        out.precision(17);
        out << Clock() << "\n";
    }
    std::rename((path + ".part").c_str(), path.c_str());
    return 0;
}

// MarkTime(name): when another machine (or this one) made the mark, or nil.
int ScriptMarkTime(lua_State* state)
{
    std::ifstream in(MarkPath(luaL_checkstring(state, 1)));
    double when = 0.0;
    // A mark not made yet fails to open and gives nil, so a script can poll for it inside
    // WaitUntil.
    if (in >> when)
        lua_pushnumber(state, when);
    else
        lua_pushnil(state);
    return 1;
}

int ScriptGameName(lua_State* state)
{
    const char* name = std::getenv("VW_PEER_GAME");
    lua_pushstring(state, name && *name ? name : "peertest");
    return 1;
}

int ScriptTrace(lua_State* state)
{
    Trace(luaL_checkstring(state, 1));
    return 0;
}

int ScriptExit(lua_State*)
{
    // Only raises the flag: the script runs on until it yields or ends, and the loop stops before
    // its next frame.
    g_exit = true;
    return 0;
}

int ScriptRegisterPrototype(lua_State*)
{
    PeerLevel::RegisterPrototype();
    return 0;
}

int ScriptSpawn(lua_State* state)
{
    Brightloom::Layer* layer = CurrentLayer();
    Brightloom::GameObject* ball = layer ? layer->AddNetworkGameObject("Ball", nullptr) : nullptr;
    lua_pushboolean(state, ball != nullptr);
    return 1;
}

int ScriptMoveBall(lua_State* state)
{
    if (Brightloom::GameObject* ball = FirstReplica())
        ball->SetPositionXY(static_cast<float>(luaL_checknumber(state, 1)), static_cast<float>(luaL_checknumber(state, 2)));
    return 0;
}

int ScriptDespawn(lua_State*)
{
    Brightloom::GameObject* ball = FirstReplica();
    // Does nothing when there is no replica or it is in no layer.
    if (ball && ball->GetLayer())
        ball->GetLayer()->RemoveGameObject(ball);
    return 0;
}

int ScriptReplicaCount(lua_State* state)
{
    lua_pushnumber(state, static_cast<double>(Network()->GetReplicatedObjects().size()));
    return 1;
}

int ScriptLayerCount(lua_State* state)
{
    Brightloom::Layer* layer = CurrentLayer();
    // -1 tells a missing level apart from a layer that holds no objects.
    lua_pushnumber(state, layer ? static_cast<double>(layer->GetGameObjectsCount()) : -1.0);
    return 1;
}

int ScriptBallX(lua_State* state)
{
    Brightloom::GameObject* ball = FirstReplica();
    // -1000 means there is no ball, so scripts should not move a real one to that x.
    lua_pushnumber(state, ball ? ball->GetPosition().x : -1000.0);
    return 1;
}

int ScriptGoToLevel(lua_State* state)
{
    TheGame()->GoToLevel(std::string(luaL_checkstring(state, 1)));
    return 0;
}

int ScriptLevelName(lua_State* state)
{
    Brightloom::Level* level = TheGame()->GetCurrentLevel();
    lua_pushstring(state, level ? level->GetName().c_str() : "");
    return 1;
}

int ScriptLastText(lua_State* state)
{
    lua_pushstring(state, g_lastText.c_str());
    return 1;
}

// Sends a key through the X server to this process's own window, so the press arrives as real
// input. Gives 0 on success, which the callers test for, and -1 when no visible window is found. A
// keydown stays held until a matching keyup is sent.
int XdoKey(const char* action, const char* key)
{
    const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(getpid());
    FILE* found = popen(search.c_str(), "r");
    if (!found)
        return -1;
    char line[64] = {};
    const bool any = std::fgets(line, sizeof(line), found) != nullptr;
    pclose(found);
    if (!any)
        return -1;
    // Only the first window listed is used. Parsing the number drops the line's newline, which
    // would otherwise cut the shell command in two.
    const std::string window = std::to_string(std::strtoul(line, nullptr, 10));
    // Focus comes first, and --sync waits for it to take effect; otherwise the key could go to
    // another window.
    return std::system(("xdotool windowfocus --sync " + window + " " + action + " " + key).c_str());
}

int ScriptHoldKey(lua_State* state)
{
    lua_pushboolean(state, XdoKey("keydown", luaL_checkstring(state, 1)) == 0);
    return 1;
}

int ScriptReleaseKey(lua_State* state)
{
    lua_pushboolean(state, XdoKey("keyup", luaL_checkstring(state, 1)) == 0);
    return 1;
}

int ScriptRemoteKeyDown(lua_State* state)
{
    KelPlayer* player = Network()->QueryPlayerByID(static_cast<std::int32_t>(luaL_checknumber(state, 1)));
    // An unknown player gives an empty pointer, and the answer is then false instead of an error.
    Core::Ptr<Input::Keyboard> keyboard = player ? player->GetKeyboard() : Core::Ptr<Input::Keyboard>();
    lua_pushboolean(state, keyboard && keyboard->IsDown(static_cast<Input::KeyCode>(luaL_checknumber(state, 2))));
    return 1;
}

int ScriptNewGroup(lua_State* state)
{
    Core::Ptr<Brightloom::KelGroup> group(VW_NEW(Peer) Brightloom::KelGroup(luaL_checkstring(state, 1), nullptr));
    // The first argument is the group's name and the rest are player IDs: NewGroup("red", 1, 2)
    // looks up and adds players 1 and 2.
    for (int index = 2; index <= lua_gettop(state); ++index)
        group->AddPlayer(Network()->QueryPlayerByID(static_cast<std::int32_t>(luaL_checknumber(state, index))));
    // The game keeps it for the rest of the run, so the script's value never outlives it.
    TheGame()->AddManagedObject(group.Get(), "group");
    group->PushToScript(state);
    return 1;
}

int ScriptGroupCount(lua_State* state)
{
    lua_pushnumber(state, static_cast<double>(Network()->GetGroups().size()));
    return 1;
}

// Both waits yield, so they work only inside the script's coroutine, and their conditions are
// tested once per frame. WaitingFor is a global, which coroutines share with the main state; that
// is how main can name the wait at the time limit.
const char kPrelude[] = R"(
function Wait(seconds)
    local until_ = Now() + seconds
    while Now() < until_ do coroutine.yield() end
end
-- Waits on the other machines however long a loaded machine takes; the run's time limit alone
-- ends a wait that never comes, and names it.
function WaitUntil(condition, what)
    WaitingFor = what or "?"
    while not condition() do coroutine.yield() end
    WaitingFor = nil
    return true
end
)";

void Register(lua_State* state)
{
    const luaL_Reg functions[] = {
        {"GetNetworkEngine", &GameRecord<&Brightloom::GameScriptGetNetworkEngine>},
        {"NetworkStart", &GameRecord<&Brightloom::GameScriptNetworkStart>},
        {"NetworkShutdown", &GameRecord<&Brightloom::GameScriptNetworkShutdown>},
        {"HostNetworkGame", &GameRecord<&Brightloom::GameScriptHostNetworkGame>},
        {"JoinNetworkGame", &GameRecord<&Brightloom::GameScriptJoinNetworkGame>},
        {"IsNetworkGame", &GameRecord<&Brightloom::GameScriptIsNetworkGame>},
        {"IsServer", &GameRecord<&Brightloom::GameScriptIsServer>},
        {"GetOnlineSessionsCount", &GameRecord<&Brightloom::GameScriptGetOnlineSessionsCount>},
        {"GetOnlineSession", &GameRecord<&Brightloom::GameScriptGetOnlineSession>},
        {"Now", &ScriptNow},
        {"Clock", &ScriptClock},
        {"Mark", &ScriptMark},
        {"MarkTime", &ScriptMarkTime},
        {"GameName", &ScriptGameName},
        {"Trace", &ScriptTrace},
        {"Exit", &ScriptExit},
        {"RegisterPrototype", &ScriptRegisterPrototype},
        {"Spawn", &ScriptSpawn},
        {"MoveBall", &ScriptMoveBall},
        {"Despawn", &ScriptDespawn},
        {"ReplicaCount", &ScriptReplicaCount},
        {"LayerCount", &ScriptLayerCount},
        {"BallX", &ScriptBallX},
        {"GoToLevel", &ScriptGoToLevel},
        {"LevelName", &ScriptLevelName},
        {"LastText", &ScriptLastText},
        {"HoldKey", &ScriptHoldKey},
        {"ReleaseKey", &ScriptReleaseKey},
        {"RemoteKeyDown", &ScriptRemoteKeyDown},
        {"NewGroup", &ScriptNewGroup},
        {"GroupCount", &ScriptGroupCount},
    };
    // Registers into the main state's globals, which the script's coroutine sees too.
    for (const luaL_Reg& function : functions)
        lua_register(state, function.name, function.func);
    if (luaL_dostring(state, kPrelude) != 0)
        Trace(std::string("prelude: ") + lua_tostring(state, -1));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s script.lua [seconds]\n", argv[0]);
        return 2;
    }
    // Text that is not a number reads as 0, which ends the run after its first frame.
    const double limit = argc > 2 ? std::atof(argv[2]) : 60.0;
    // The video subsystem stays up until the process ends: the GL driver it loads is then still
    // mapped when the exit-time leak scan reads what the driver keeps for its life.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    Core::System core;
    Math::CreateBoxMergeBuffer();
    int result = 0;
    {
        // The inner block drops this reference to the game before the process state is reset and
        // the box merge buffer destroyed.
        Core::Ptr<PeerGame> game(VW_NEW(Peer) PeerGame());
        lua_State* main = GetMainScriptState();
        Register(main);
        lua_State* script = lua_newthread(main);
        // Takes the new coroutine off the main stack and keeps it in the registry. Lua collects a
        // coroutine nothing refers to, even one that is only waiting to be resumed.
        const int anchor = luaL_ref(main, LUA_REGISTRYINDEX);
        // Only compiles the file and leaves the chunk on the coroutine's stack, where the first
        // resume finds it. On failure the loop is skipped, but the game is still shut down.
        if (luaL_loadfile(script, argv[1]) != 0) {
            Trace(std::string("load: ") + lua_tostring(script, -1));
            result = 1;
            g_exit = true;
        }
        bool running = !g_exit;
        while (!g_exit && PAL::PumpMessages()) {
            game->BeginFrame();
            game->Update();
            game->EndFrame();
            if (running) {
                // Each resume runs the script up to its next yield. Status 0 means it has
                // finished, LUA_YIELD that it waits for the next frame, and anything else is an
                // error whose message is on top of the stack.
                const int status = lua_resume(script, 0);
                if (status == 0) {
                    running = false;
                    g_exit = true;
                } else if (status != LUA_YIELD) {
                    Trace(std::string("error: ") + lua_tostring(script, -1));
                    result = 1;
                    g_exit = true;
                }
            }
            // Tested only between resumes, so a script has to yield for the limit to act. Time
            // counts from process start, and passing the limit gives result 1 even if the script
            // finished in that same frame.
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count() > limit) {
                lua_getglobal(main, "WaitingFor");
                // Null when no wait is in progress. The text belongs to the Lua value on the
                // stack, so the pop comes after the trace.
                const char* waiting = lua_tostring(main, -1);
                Trace(std::string("time limit") + (waiting ? std::string(", waiting for ") + waiting : ""));
                lua_pop(main, 1);
                result = 1;
                break;
            }
            // Holds the loop below 500 frames a second and leaves processor time for the other
            // machine's process.
            usleep(2000);
        }
        luaL_unref(main, LUA_REGISTRYINDEX, anchor);
        game->Shutdown();
    }
    Core::ResetProcessState();
    Math::DestroyBoxMergeBuffer();
    return result;
}
