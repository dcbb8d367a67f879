#include "framework/Lua_ScriptEngine.h"
#include "framework/Internal_ScriptEngine.h"

#include "core/Core_Error.h"
#include "core/Core_Path.h"
#include "core/Core_ProcessState.h"
#include "core/Core_ScriptBoundary.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Lua_ScriptLibrary.h"
#include "framework/Lua_StringPatterns.h"
#include "math/Math_ScriptValues.h"

#include "platform/PAL_Platform.h"
#include "platform/PAL_Window.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// A script file larger than this is refused before it is read.
constexpr long kMaxScriptFileBytes = 16L * 1024 * 1024;
constexpr unsigned char kBinaryChunkMark = 0x1B;

lua_State* g_mainState = nullptr;
// Bumped whenever the main state is closed, so a script made on an older state leaves it alone.
int g_generation = 0;
// Protected calls into scripts in progress. A thread whose script is destroyed meanwhile may
// still be running: its registry reference is dropped once the outermost call has returned.
int g_callDepth = 0;
// The registry references of the protected-call helpers.
int g_callHelperReference = LUA_NOREF;
int g_resultsHelperReference = LUA_NOREF;
// Registry key of the table {thread as light userdata = its LuaScript as light userdata}: kept out
// of the globals, where any script could rewrite it.
constexpr const char* kScriptThreadsKey = "Lua.ScriptThreads";
// Registry key of the table {name = library table} of the tables among the shared globals: each
// script gets its own copy of every one, so what a script writes into one stays its own.
constexpr const char* kEngineTablesKey = "Lua.EngineTables";
// Whether the run-time budget of the outermost call in progress has been reported.
bool g_budgetReported = false;
// The thread of the innermost protected call into scripts in progress: code running on a thread
// of no script (a coroutine) runs for that call's script.
lua_State* g_callThread = nullptr;

// What scripts have written on the log (see kScriptLogLineBytes): in all, and by script (its log
// key, LuaScript::GetLogKey).
struct ScriptLog {
    std::size_t written = 0;
    std::map<std::string, std::size_t, std::less<>> shares;
};

ScriptLog& TheScriptLog()
{
    // The engine's own, whoever first asks for it.
    static auto* log = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new ScriptLog();
    }();
    return *log;
}

void ForgetScriptLog()
{
    TheScriptLog() = ScriptLog();
}

std::vector<std::uint8_t>& DumpBuffer()
{
    // The engine's own, whoever first asks for it.
    static auto* buffer = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new std::vector<std::uint8_t>();
    }();
    return *buffer;
}

std::vector<int>& RetiredThreads()
{
    // The engine's own, whoever first asks for it.
    static auto* list = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new std::vector<int>();
    }();
    return *list;
}

// The error box with an OK button (non-interactive under VW_MESSAGEBOX=stderr).
void ShowScriptError(const char* caption, const char* text)
{
    PAL::ShowMessageBox(caption, text, PAL::MB_ICON_ERROR, PAL::MB_OK);
}

bool ConvertWithPlatform(const char* path, std::string& systemPath)
{
    Core::String converted;
    if (!PAL::ToSystemPath(path, converted))
        return false;
    systemPath.assign(converted.data(), converted.size());
    return true;
}

ScriptErrorReporter g_reporter = &ShowScriptError;
ScriptPathConverter g_pathConverter = &ConvertWithPlatform;

// A fresh process has no engine: the next script opens a new one, with the default memory limit.
[[maybe_unused]] const bool g_engineReset = Core::RegisterStateReset(&CloseScriptEngine);
[[maybe_unused]] const bool g_scriptLogReset = Core::RegisterStateReset(&ForgetScriptLog);

// Whether RetiredThreads holds any: looked at after every call into scripts.
bool g_threadsRetired = false;
// The scripts made and not destroyed, whose threads RetiredThreads keeps room for.
std::size_t g_liveScripts = 0;

void ReleaseRetiredThreads()
{
    if (!g_threadsRetired || g_callDepth != 0 || !g_mainState)
        return;
    for (int reference : RetiredThreads())
        luaL_unref(g_mainState, LUA_REGISTRYINDEX, reference);
    RetiredThreads().clear();
    g_threadsRetired = false;
}

double ProcessorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

// Hands script text to the parser a piece at a time and looks at the compile's bounds between
// pieces (see kScriptCompileTimeLimit).
struct PieceReader {
    const char* next;
    std::size_t left;
    // The name the time error shows (null: none).
    const char* shownName;
    // Whether the run in progress pays for the compile ("loadstring").
    bool chargesRun;
    bool started;
    double startTime;
};

// A lua_Reader. The parser runs under lua_load's own protected call, which catches what is raised
// here and returns it as the load's status with the message on the stack. Nothing in this frame
// has a destructor, so the jump out of it skips nothing.
const char* ReadNextPiece(lua_State* state, void* data, std::size_t* size)
{
    auto* reader = static_cast<PieceReader*>(data);
    if (reader->left == 0)
        return nullptr;
    if (reader->started) {
        if (reader->chargesRun)
            Core::ChargeScriptWork(state, 0);
        if (ProcessorMilliseconds() - reader->startTime > kScriptCompileTimeLimit) {
            const lua_Number seconds = kScriptCompileTimeLimit / 1000.0;
            luaL_checkstack(state, 4, "compile error");
            if (reader->shownName)
                lua_pushfstring(state, "%s: compiling took more than %f s of processor time", reader->shownName,
                                seconds);
            else
                lua_pushfstring(state, "compiling took more than %f s of processor time", seconds);
            lua_error(state);
        }
    }
    reader->started = true;
    const char* piece = reader->next;
    *size = std::min(reader->left, kScriptCompilePieceBytes);
    reader->next += *size;
    reader->left -= *size;
    return piece;
}

// Compiles script text onto the stack of `state` within the compile's bounds: lua_load's status,
// with the function or the message on top.
int CompileText(lua_State* state, const char* text, std::size_t size, const char* chunkName, const char* shownName,
                bool chargesRun)
{
    PieceReader reader{text, size, shownName, chargesRun, false, ProcessorMilliseconds()};
    return lua_load(state, &Core::GuardedChunkReader<&ReadNextPiece>, &reader, chunkName);
}

// The base library's loadstring, refusing precompiled chunks.
int LoadStringAsText(lua_State* state)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    const char* name = luaL_optstring(state, 2, text);
    // Compiling is charged by the byte, before it starts.
    const std::size_t compiled = std::min<std::size_t>(size, LONG_MAX / kScriptStepsPerCompiledByte);
    Core::ChargeScriptWork(state, 1 + static_cast<long>(compiled) * kScriptStepsPerCompiledByte);
    if (size > 0 && static_cast<unsigned char>(text[0]) == kBinaryChunkMark) {
        lua_pushnil(state);
        lua_pushliteral(state, "binary chunks are refused");
        return 2;
    }
    if (CompileText(state, text, size, name, nullptr, true) == 0)
        return 1;
    // The run's bounds, reached while compiling, end the call as they do anywhere else.
    if (Core::ScriptBudgetRanOut())
        return lua_error(state);
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// In the thread: (name, arguments...) -> whether the global function `name` existed. Runs inside
// the protected call, so a global lookup that raises (a script may give its environment any
// metatable) is caught too.
int CallNamedGlobal(lua_State* state)
{
    lua_pushvalue(state, 1);
    lua_gettable(state, LUA_GLOBALSINDEX);
    if (!lua_isfunction(state, -1)) {
        return Core::PushScriptBoolean(state, 0);
    }
    lua_replace(state, 1);
    lua_call(state, lua_gettop(state) - 1, 0);
    return Core::PushScriptBoolean(state, 1);
}

// In the thread: (name, arguments...) -> the results of the global function `name`. The look-up
// runs inside the protected call, as above; a missing function is the error of calling nil.
int CallNamedGlobalForResults(lua_State* state)
{
    lua_pushvalue(state, 1);
    lua_gettable(state, LUA_GLOBALSINDEX);
    lua_replace(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// The string metatable's __index (string, key): the method from the calling script's own view of
// the string table, or from the library's (upvalue 1) when that view is not a table. The main
// state's view is the library itself.
int StringMethodOfTheCaller(lua_State* state)
{
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_pushvalue(state, lua_upvalueindex(1));
    }
    lua_pushvalue(state, 2);
    lua_rawget(state, -2);
    return 1;
}

// What the engine relies on stays out of the scripts' reach: the string methods come from each
// script's own view, the metatable of strings is hidden, and every table among the shared globals
// is listed so that each script gets a copy of its own.
void ProtectSharedTables(lua_State* state)
{
    lua_pushliteral(state, "");
    lua_getmetatable(state, -1);
    lua_getglobal(state, LUA_STRLIBNAME);
    Core::PushScriptFunction<&StringMethodOfTheCaller>(state, 1);
    lua_setfield(state, -2, "__index");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 2);

    lua_newtable(state);
    const int tables = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX)) {
        if (lua_istable(state, -1) && !lua_rawequal(state, -1, LUA_GLOBALSINDEX)) {
            lua_pushvalue(state, -2);
            lua_insert(state, -2);
            lua_rawset(state, tables);
        } else {
            lua_pop(state, 1);
        }
    }
    lua_setfield(state, LUA_REGISTRYINDEX, kEngineTablesKey);
}

// Gives the environment at `environment` its own copy of every listed shared table, and itself
// as "_G", so that nothing a script writes reaches the shared globals.
void GiveOwnTables(lua_State* state, int environment)
{
    lua_pushvalue(state, environment);
    lua_setfield(state, environment, "_G");
    lua_getfield(state, LUA_REGISTRYINDEX, kEngineTablesKey);
    const int tables = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, tables)) {
        const int shared = lua_gettop(state);
        lua_newtable(state);
        lua_pushnil(state);
        while (lua_next(state, shared)) {
            lua_pushvalue(state, -2);
            lua_insert(state, -2);
            lua_rawset(state, shared + 1);
        }
        lua_pushvalue(state, shared - 1);
        lua_insert(state, -2);
        lua_rawset(state, environment);
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    Core::PushScriptFunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Lua ends the process when this returns: an error outside every protected call leaves no state to
// go back to. Every engine entry that can run script code calls it protected, so this only tells
// why, through the usual path, when something was missed.
int ReportPanic(lua_State* state)
{
    std::size_t size = 0;
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tolstring(state, -1, &size) : nullptr;
    // Called from Lua's C frames, which nothing thrown may cross: a report that cannot be made is
    // left out.
    try {
        // The message may be a script's: shown as script text on the log is.
        std::string report;
        if (message)
            Core::AppendLogText(report, std::string_view(message, size), size);
        g_reporter("Script Error", message ? report.c_str() : "unprotected error in a script");
    } catch (...) {
    }
    return 0;
}

// The gate of the lines reported while a script runs (with the script log, below).
bool ChargeReportedLine(std::string_view line);

void OpenMainState()
{
    lua_State* state = ScriptEngineInternal::NewMainState();
    if (!state)
        Core::ThrowBadAllocation();
    lua_atpanic(state, &ReportPanic);
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    // Script text is text only, and scripts reach files only through the engine.
    Core::PushScriptFunction<&LoadStringAsText>(state);
    lua_setglobal(state, "loadstring");
    // newproxy makes userdata with a script-written finalizer, which would run (and could raise)
    // wherever the engine happens to allocate.
    for (const char* name : {"load", "loadfile", "dofile", "newproxy"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    OpenBoundedPatternFunctions(state);
    OpenBoundedLibraryFunctions(state);
    ProtectSharedTables(state);
    Core::OpenScriptValueFunctions(state);
    Core::RegisterScriptClasses(state);
    Core::PushScriptFunction<&CallNamedGlobal>(state);
    g_callHelperReference = luaL_ref(state, LUA_REGISTRYINDEX);
    Core::PushScriptFunction<&CallNamedGlobalForResults>(state);
    g_resultsHelperReference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_newtable(state);
    lua_setfield(state, LUA_REGISTRYINDEX, kScriptThreadsKey);
    Core::SetScriptLineGate(&ChargeReportedLine);
    ScriptEngineInternal::WatchScriptMemory();
    g_mainState = state;
}

int AppendToDump(lua_State*, const void* block, std::size_t size, void* buffer)
{
    auto* bytes = static_cast<const std::uint8_t*>(block);
    static_cast<std::vector<std::uint8_t>*>(buffer)->insert(static_cast<std::vector<std::uint8_t>*>(buffer)->end(),
                                                            bytes, bytes + size);
    return 0;
}

struct ChunkReader {
    const char* data;
    std::size_t size;
};

const char* ReadWholeChunk(lua_State*, void* reader, std::size_t* size)
{
    auto* chunk = static_cast<ChunkReader*>(reader);
    if (chunk->size == 0)
        return nullptr;
    *size = chunk->size;
    chunk->size = 0;
    return chunk->data;
}

// A script path as messages show it: with '/' between its parts, whichever separator built it.
std::string ShownPath(std::string_view path)
{
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

// Reads a script file whole; false with the reason in `error`.
bool ReadScriptFile(const char* path, std::string& text, std::string& error)
{
    const std::string shown = ShownPath(path);
    std::string systemPath;
    if (!g_pathConverter(path, systemPath)) {
        error = "cannot open " + shown;
        return false;
    }
    std::string reason;
    std::FILE* file = Core::OpenRegularFile(systemPath.c_str(), reason);
    if (!file) {
        error = "cannot open " + shown + ": " + reason;
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || size > kMaxScriptFileBytes || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        error = "cannot read " + shown;
        return false;
    }
    text.resize(static_cast<std::size_t>(size));
    const std::size_t read = size > 0 ? std::fread(text.data(), 1, text.size(), file) : 0;
    std::fclose(file);
    if (read != text.size()) {
        error = "cannot read " + shown;
        return false;
    }
    if (!text.empty() && static_cast<unsigned char>(text[0]) == kBinaryChunkMark) {
        error = "binary chunks are refused: " + shown;
        return false;
    }
    // A first line starting with '#' is skipped, as the stand-alone interpreter does; its line
    // end stays so that line numbers in messages are right.
    if (!text.empty() && text[0] == '#')
        text.erase(0, std::min(text.find('\n'), text.size()));
    return true;
}

// Sets the script's entry of the thread table (value null: removes it) on the main state.
void SetThreadEntry(lua_State* main, lua_State* thread, LuaScript* script)
{
    lua_getfield(main, LUA_REGISTRYINDEX, kScriptThreadsKey);
    lua_pushlightuserdata(main, thread);
    if (script)
        lua_pushlightuserdata(main, script);
    else
        lua_pushnil(main);
    lua_rawset(main, -3);
    lua_pop(main, 1);
}

struct NewScriptThread {
    LuaScript* script;
    lua_State* thread;
    int reference;
};

// Runs protected on the main state: everything is built there and only moved into the thread, so
// an error raised while allocating lands in this call, never on the unprotected thread.
int MakeScriptThread(lua_State* main)
{
    auto* job = static_cast<NewScriptThread*>(lua_touserdata(main, 1));
    if (!lua_checkstack(main, 16))
        return luaL_error(main, "no stack for a new script");
    lua_State* thread = lua_newthread(main);
    lua_pushvalue(main, -1);
    job->reference = luaL_ref(main, LUA_REGISTRYINDEX);
    job->thread = thread;

    // The environment: own globals first, then the shared ones, which stay out of reach: the
    // metatable that leads to them is hidden.
    lua_newtable(main);
    GiveOwnTables(main, lua_gettop(main));
    lua_newtable(main);
    lua_pushvalue(main, LUA_GLOBALSINDEX);
    lua_setfield(main, -2, "__index");
    lua_pushboolean(main, 0);
    lua_setfield(main, -2, "__metatable");
    lua_setmetatable(main, -2);
    if (!lua_checkstack(thread, 100))
        return luaL_error(main, "no stack for a script thread");
    lua_xmove(main, thread, 1);
    lua_replace(thread, LUA_GLOBALSINDEX);

    SetThreadEntry(main, thread, job->script);
    return 0;
}

// Whether every further line of `script` (null: of no script) is dropped.
bool IsScriptLogClosedTo(const LuaScript* script)
{
    const ScriptLog& log = TheScriptLog();
    if (log.written > kScriptLogLimit)
        return true;
    const auto share = log.shares.find(script ? std::string_view(script->GetLogKey()) : std::string_view());
    return share != log.shares.end() && share->second > kScriptLogShare;
}

// The share of the lines about what scripts made, outside their calls, when the object runs no
// script: a key no script's is (those begin "file " or "text "), and the name its notice shows.
constexpr std::string_view kMadeByScriptsKey = "made by scripts";
constexpr std::string_view kMadeByScriptsName = "(objects scripts made)";

// Takes room on the log for a line of `bytes` from the share under `key` (see kScriptLogShare):
// false when the line is to be dropped. The first line past the share, or past every script's
// limit, is replaced by the one line that says so, naming the share's script by `name`.
bool TakeLogRoom(std::string_view key, std::string_view name, std::size_t bytes)
{
    // The shares are the engine's own records, bounded in number, whoever writes.
    const Core::ChargeAllocations engineOwn(nullptr);
    ScriptLog& log = TheScriptLog();
    if (log.written > kScriptLogLimit)
        return false;
    auto share = log.shares.find(key);
    if (share == log.shares.end()) {
        // The one block a line may need: the record of its share, at the share's first line (the
        // engine's own, never refused by the script memory). Without it the line is not counted,
        // so it is not written.
        try {
            share = log.shares.emplace(std::string(key), 0).first;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (share->second > kScriptLogShare)
        return false;
    share->second += bytes;
    log.written += bytes;
    // The notices are made without allocating, as the line they stand for may be.
    if (log.written > kScriptLogLimit) {
        Core::FixedLogLine line;
        line.Append("script output stopped: more than ").AppendNumber(kScriptLogLimit).Append(" bytes written");
        Core::WriteLogLine(line.View());
        return false;
    }
    if (share->second > kScriptLogShare) {
        Core::FixedLogLine line;
        line.Append("script ").AppendText(name).Append(" wrote more than ").AppendNumber(kScriptLogShare);
        line.Append(" bytes to the log: its further output is dropped");
        Core::WriteLogLine(line.View());
        return false;
    }
    return true;
}

// The same for a line written by `script` (null: by no script), from its share.
bool TakeScriptLogRoom(const LuaScript* script, std::size_t bytes)
{
    const std::string_view key = script ? std::string_view(script->GetLogKey()) : std::string_view();
    const std::string_view name =
        script && !script->GetName().empty() ? std::string_view(script->GetName()) : std::string_view("(unnamed)");
    return TakeLogRoom(key, name, bytes);
}

// Makes the record of the share under `key` when there is none (the engine's own; without memory
// for it, nothing), so that a line counted by it later finds it without allocating.
void MakeLogShare(std::string_view key)
{
    const Core::ChargeAllocations engineOwn(nullptr);
    ScriptLog& log = TheScriptLog();
    if (log.shares.find(key) != log.shares.end())
        return;
    try {
        log.shares.emplace(std::string(key), 0);
    } catch (const std::bad_alloc&) {
    }
}

// Puts a line of `script` on the log when its share has room for it.
void WriteChargedLine(const LuaScript* script, std::string_view line)
{
    if (TakeScriptLogRoom(script, line.size()))
        Core::WriteLogLine(line);
}

// The gate of the lines the engine reports while a script runs (Core::SetScriptLineGate): a
// refusal or a fallback that may quote what the script gave is charged to the script of the
// innermost engine call in progress, as its own lines are.
bool ChargeReportedLine(std::string_view line)
{
    const LuaScript* script = g_callThread ? LuaScript::FromThread(g_callThread) : nullptr;
    return TakeScriptLogRoom(script, line.size());
}

// Reports the error a protected call into `thread` left on top of its stack (see
// CallScriptProtected for the budget's one report), within the script's share of the log.
void ReportRunTimeError(lua_State* thread)
{
    if (Core::ScriptBudgetRanOut()) {
        if (g_budgetReported)
            return;
        g_budgetReported = true;
    }
    const char* message = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : nullptr;
    const std::string_view text = message ? std::string_view(message, lua_objlen(thread, -1))
                                          : std::string_view("(error object is not a string)");
    LuaScript* script = LuaScript::FromThread(thread);
    if (script && !script->NoteError(text)) {
        // The line that counts the errors not shown is written when the script goes, where
        // nothing may be allocated: the record of its share is made now, when there is none.
        MakeLogShare(script->GetLogKey());
        return;
    }
    if (IsScriptLogClosedTo(script))
        return;
    const std::string_view name = script ? std::string_view(script->GetName()) : std::string_view();
    WriteChargedLine(script, Core::ScriptErrorLine(name, text));
    if (script)
        script->NoteReported(text);
}

// What a script file's lines are counted by: its path as the system resolves it, so that every
// spelling of one file's name (with "./" or doubled separators, or through a link) is that file.
std::string ResolvedScriptPath(const char* path)
{
    std::string systemPath;
    if (!g_pathConverter(path, systemPath))
        return ShownPath(path);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(systemPath, error);
    if (error)
        resolved = std::filesystem::path(systemPath).lexically_normal();
    return resolved.string();
}

} // namespace

namespace {

// Puts a thread's stack back to its height on the way out of a step that did not finish.
class StackRestore {
public:
    explicit StackRestore(lua_State* thread) : m_thread(thread), m_top(lua_gettop(thread)) {}
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;
    ~StackRestore()
    {
        if (!m_kept)
            lua_settop(m_thread, m_top);
    }
    // The step finished: what it left on the stack stays.
    void Keep() { m_kept = true; }

private:
    lua_State* m_thread;
    int m_top;
    bool m_kept = false;
};

} // namespace

// --- LuaScript ---------------------------------------------------------------------------------

LuaScript::LuaScript()
{
    lua_State* main = GetMainScriptState();
    {
        // The room its thread's reference takes among the retired ones when it goes, had now: its
        // destructor allocates nothing. (Every script alive and every one retired has its place.)
        const Core::ChargeAllocations engineOwn(nullptr);
        std::vector<int>& retired = RetiredThreads();
        const std::size_t places = retired.size() + g_liveScripts + 1;
        if (retired.capacity() < places)
            retired.reserve(2 * places);
    }
    NewScriptThread job{this, nullptr, LUA_NOREF};
    int status = 0;
    {
        const UnrefusedScriptStep engineStep;
        status = Core::CallScriptProtectedFunction<&MakeScriptThread>(main, &job);
    }
    if (status != 0) {
        lua_pop(main, 1);
        if (job.reference != LUA_NOREF)
            luaL_unref(main, LUA_REGISTRYINDEX, job.reference);
        if (job.thread)
            SetThreadEntry(main, job.thread, nullptr);
        Core::ThrowBadAllocation();
    }
    m_thread = job.thread;
    m_threadReference = job.reference;
    m_generation = g_generation;
    ++g_liveScripts;
}

// Nothing here allocates (the record of the log share its last line counts in was made with its
// first error not shown): a script may be destroyed wherever its owner goes, inside a script's call
// whose memory is refused among them.
LuaScript::~LuaScript()
{
    --g_liveScripts;
    if (m_unreportedErrors > 0) {
        Core::FixedLogLine message;
        message.AppendNumber(static_cast<unsigned long long>(m_unreportedErrors));
        message.Append(" more errors not shown (repeats, or past the first kinds)");
        Core::FixedLogLine line;
        Core::MakeScriptErrorLine(line, GetName(), message.View());
        WriteChargedLine(this, line.View());
    }
    if (!g_mainState || m_generation != g_generation)
        return;
    SetThreadEntry(g_mainState, m_thread, nullptr);
    // Its room was had when the script was made.
    RetiredThreads().push_back(m_threadReference);
    g_threadsRetired = true;
    ReleaseRetiredThreads();
}

void LuaScript::LoadFile(const char* path)
{
    const char* file = path ? path : "";
    // What the load changes is made first and taken last, so that memory refused on the way leaves
    // the script as it was: its names, its chunk, its place among its file's scripts, its stack.
    Core::String fileName(file);
    Core::String name(ShownPath(file).c_str());
    Core::String logKey(("file " + ResolvedScriptPath(file)).c_str());
    Chunk chunk;
    StackRestore stack(m_thread);
    const bool compiled = CompileFile(file, chunk);
    ScriptEngineInternal::RefileScript(this, std::string_view(m_fileName), std::string_view(fileName));
    stack.Keep();
    m_fileName.swap(fileName);
    m_name.swap(name);
    if (!compiled)
        return;
    // The file that compiled is what the script now is.
    m_logKey.swap(logKey);
    m_chunk.swap(chunk);
    Run();
}

bool LuaScript::CompileFile(const char* path, Chunk& chunk)
{
    DumpBuffer().clear();
    std::string text, error;
    const char* message = nullptr;
    if (!ReadScriptFile(path, text, error)) {
        message = error.c_str();
    } else {
        const std::string shown = ShownPath(path);
        // Appended rather than "@" + ..., which GCC 12's -Wrestrict misreads in optimized builds.
        std::string chunkName = "@";
        chunkName += shown;
        const UnrefusedScriptStep engineStep;
        if (CompileText(m_thread, text.data(), text.size(), chunkName.c_str(), shown.c_str(), false) != 0) {
            error = lua_tostring(m_thread, -1) ? lua_tostring(m_thread, -1) : "unknown error";
            lua_pop(m_thread, 1);
            message = error.c_str();
        }
    }
    if (message) {
        // Lua's message may quote the script's text (a token near the fault): shown as the log
        // shows script text, since the report may be a line on it.
        std::string report;
        Core::AppendLogText(report, message, std::strlen(message));
        // Asked for by a running script (an object's script run from a hook), the report is that
        // script's output, within its share as the engine's other lines of it are.
        if (!Core::IsScriptCallInProgress() || ChargeReportedLine(report))
            g_reporter("Script Error", report.c_str());
        PAL::PostQuit();
        return false;
    }
    DumpCompiled(chunk);
    return true;
}

void LuaScript::LoadFromScript(const LuaScript* source)
{
    if (!source || source->m_chunk.empty())
        return;
    // A copy first: the source may be this script.
    Chunk chunk(source->m_chunk);
    ChunkReader reader{reinterpret_cast<const char*>(chunk.data()), chunk.size()};
    int status = 0;
    {
        const UnrefusedScriptStep engineStep;
        status = lua_load(m_thread, &Core::GuardedChunkReader<&ReadWholeChunk>, &reader, "loaded_chunk");
    }
    if (status != 0) {
        lua_pop(m_thread, 1);
        return;
    }
    m_chunk.swap(chunk);
    if (source != this) {
        m_name = source->m_name;
        m_logKey = source->m_logKey;
    }
    Run();
}

bool LuaScript::LoadText(const char* text, std::size_t size, const char* chunkName, std::string& error)
{
    if (!text || (size > 0 && static_cast<unsigned char>(text[0]) == kBinaryChunkMark)) {
        error = "binary chunks are refused";
        return false;
    }
    int status = 0;
    {
        const UnrefusedScriptStep engineStep;
        const char* name = chunkName ? chunkName : "text";
        status = CompileText(m_thread, text, size, name, name, false);
    }
    if (status != 0) {
        error = lua_tostring(m_thread, -1) ? lua_tostring(m_thread, -1) : "unknown error";
        lua_pop(m_thread, 1);
        return false;
    }
    // Made before any of it is taken, as a load from a file is.
    StackRestore stack(m_thread);
    Core::String name(chunkName ? chunkName : "text");
    Core::String logKey((std::string("text ") + name.c_str()).c_str());
    Chunk chunk;
    DumpCompiled(chunk);
    stack.Keep();
    m_name.swap(name);
    m_logKey.swap(logKey);
    m_chunk.swap(chunk);
    Run();
    return true;
}

void LuaScript::DumpCompiled(Chunk& chunk) const
{
    std::vector<std::uint8_t>& dump = DumpBuffer();
    dump.clear();
    int status = 0;
    {
        // The scratch buffer keeps its size for the next dump: the engine's own.
        const Core::ChargeAllocations engineOwn(nullptr);
        status = lua_dump(m_thread, &Core::GuardedChunkWriter<&AppendToDump>, &dump);
    }
    // The buffer could not grow: the dump stopped there.
    if (status != 0) {
        dump.clear();
        Core::ThrowBadAllocation();
    }
    chunk.assign(dump.begin(), dump.end());
    dump.clear();
}

void LuaScript::Run()
{
    // Nothing of this script is touched after the call: its top level may destroy it.
    lua_State* thread = m_thread;
    m_loaded = 1;
    if (CallScriptProtected(thread, 0, 0) != 0)
        lua_pop(thread, 1);
}

namespace {

// Calls the helper held under `reference` on `thread` with `name` and the `argumentCount` values on
// top of the thread's stack (removed in every case), as CallScriptProtected calls, for
// `resultCount` results. Returns lua_pcall's status, or -1 with nothing left when the stack has no
// room for the call.
int CallThroughHelper(lua_State* thread, int reference, const char* name, int argumentCount, int resultCount)
{
    argumentCount = std::clamp(argumentCount, 0, lua_gettop(thread));
    {
        // The thread may be another than the one running: a refused allocation would raise where
        // no handler is.
        const UnrefusedScriptStep engineStep;
        if (!lua_checkstack(thread, std::max(resultCount, 0) + 3)) {
            lua_pop(thread, argumentCount);
            return -1;
        }
        lua_rawgeti(thread, LUA_REGISTRYINDEX, reference);
        lua_pushstring(thread, name);
    }
    lua_insert(thread, -argumentCount - 2);
    lua_insert(thread, -argumentCount - 2);
    return CallScriptProtected(thread, argumentCount + 1, resultCount);
}

} // namespace

bool LuaScript::CallFunction(const char* name, int argumentCount)
{
    lua_State* thread = m_thread;
    const int status = CallThroughHelper(thread, g_callHelperReference, name, argumentCount, 1);
    if (status < 0)
        return false;
    const bool called = status == 0 && lua_toboolean(thread, -1);
    lua_pop(thread, 1);
    return called;
}

bool LuaScript::NoteError(std::string_view message)
{
    const std::size_t key = std::hash<std::string_view>()(message);
    const auto reported = m_reportedErrors.begin() + static_cast<std::ptrdiff_t>(m_reportedErrorCount);
    if (std::find(m_reportedErrors.begin(), reported, key) != reported || m_reportedErrorCount >= kMaxReportedErrorKinds) {
        ++m_unreportedErrors;
        return false;
    }
    return true;
}

void LuaScript::NoteReported(std::string_view message) noexcept
{
    if (m_reportedErrorCount < kMaxReportedErrorKinds)
        m_reportedErrors[m_reportedErrorCount++] = std::hash<std::string_view>()(message);
}

LuaScript* LuaScript::FromThread(lua_State* thread)
{
    if (!g_mainState || !thread)
        return nullptr;
    lua_getfield(g_mainState, LUA_REGISTRYINDEX, kScriptThreadsKey);
    if (!lua_istable(g_mainState, -1)) {
        lua_pop(g_mainState, 1);
        return nullptr;
    }
    lua_pushlightuserdata(g_mainState, thread);
    lua_rawget(g_mainState, -2);
    auto* script = static_cast<LuaScript*>(lua_touserdata(g_mainState, -1));
    lua_pop(g_mainState, 2);
    return script;
}

// --- the engine --------------------------------------------------------------------------------

namespace {

// The record of the protected calls into scripts in progress, put back on every way out of one.
class ProtectedCallScope {
public:
    explicit ProtectedCallScope(lua_State* thread) : m_enclosingThread(g_callThread)
    {
        if (g_callDepth == 0)
            g_budgetReported = false;
        ++g_callDepth;
        g_callThread = thread;
    }
    ~ProtectedCallScope()
    {
        g_callThread = m_enclosingThread;
        --g_callDepth;
    }
    ProtectedCallScope(const ProtectedCallScope&) = delete;
    ProtectedCallScope& operator=(const ProtectedCallScope&) = delete;

private:
    lua_State* m_enclosingThread;
};

} // namespace

int CallScriptProtected(lua_State* thread, int argumentCount, int resultCount)
{
    int status = 0;
    {
        const ProtectedCallScope call(thread);
        status = Core::CallScript(thread, argumentCount, resultCount);
    }
    if (status != 0) {
        ReportRunTimeError(thread);
        if (status == LUA_ERRMEM)
            lua_gc(thread, LUA_GCCOLLECT, 0);
    }
    ReleaseRetiredThreads();
    return status;
}

bool WriteScriptLogLine(lua_State* state, std::string_view lead, std::string_view text, std::size_t wholeSize)
{
    LuaScript* script = LuaScript::FromThread(state);
    if (!script && g_callThread)
        script = LuaScript::FromThread(g_callThread);
    if (IsScriptLogClosedTo(script))
        return false;
    std::string line(lead);
    Core::AppendLogText(line, text, wholeSize);
    if (!TakeScriptLogRoom(script, line.size()))
        return false;
    Core::WriteLogLine(line);
    return true;
}

bool WriteScriptsDoingLine(const LuaScript* script, std::string_view line)
{
    if (Core::IsScriptCallInProgress()) {
        if (!ChargeReportedLine(line))
            return false;
    } else if (script ? !TakeScriptLogRoom(script, line.size())
                      : !TakeLogRoom(kMadeByScriptsKey, kMadeByScriptsName, line.size())) {
        return false;
    }
    Core::WriteLogLine(line);
    return true;
}

lua_State* ScriptEngineInternal::OpenedMainState()
{
    return g_mainState;
}

lua_State* GetMainScriptState()
{
    if (!g_mainState)
        OpenMainState();
    return g_mainState;
}

void CloseScriptEngine()
{
    // Out of the list before they go, in creation order.
    for (Core::Ptr<LuaScript>& script : ScriptEngineInternal::TakeAllScripts()) {
        if (!script)
            continue;
        script->m_released = true;
        script.Reset();
    }
    RetiredThreads().clear();
    g_threadsRetired = false;
    DumpBuffer().clear();
    if (g_mainState) {
        lua_close(g_mainState);
        g_mainState = nullptr;
    }
    // Copies that scripts made and nobody took; the closing collector has just let them go.
    Brightloom::ReleaseDroppedClones();
    g_callHelperReference = LUA_NOREF;
    g_resultsHelperReference = LUA_NOREF;
    ++g_generation;
}

void SetScriptErrorReporter(ScriptErrorReporter reporter)
{
    g_reporter = reporter ? reporter : &ShowScriptError;
}

void SetScriptPathConverter(ScriptPathConverter converter)
{
    g_pathConverter = converter ? converter : &ConvertWithPlatform;
}

int CallScriptGlobal(lua_State* thread, const char* name, int argumentCount, int resultCount)
{
    const int status = CallThroughHelper(thread, g_resultsHelperReference, name, argumentCount, resultCount);
    return status < 0 ? LUA_ERRMEM : status;
}

int CallAnotherScript(LuaScript* script, lua_State* state, const char* name, int skip, int resultCount)
{
    lua_State* thread = script->GetThread();
    const int base = lua_gettop(thread);
    int argumentCount = 0;
    {
        // The pushes onto the thread, which is not the one running (see CallScriptGlobal).
        const UnrefusedScriptStep engineStep;
        if (resultCount < 0 || !lua_checkstack(thread, resultCount + 3))
            return 0;
        lua_rawgeti(thread, LUA_REGISTRYINDEX, g_resultsHelperReference);
        lua_pushstring(thread, name);
        argumentCount = CopyScriptValues(state, thread, skip, 0);
    }
    if (CallScriptProtected(thread, argumentCount + 1, resultCount) != 0) {
        lua_settop(thread, base);
        return 0;
    }
    int pushed = 0;
    // The results sit at the top of the thread's stack.
    if (resultCount > 0 && lua_checkstack(state, resultCount + 8))
        pushed = CopyScriptValues(thread, state, 0, resultCount);
    lua_settop(thread, base);
    return pushed;
}

void SetScriptGlobal(lua_State* thread, const char* name, Core::Object& object)
{
    const UnrefusedScriptStep engineStep;
    lua_pushstring(thread, name);
    object.PushToScript(thread);
    lua_rawset(thread, LUA_GLOBALSINDEX);
}

int CallObjectFunction(LuaScript* script, lua_State* state)
{
    // Asking another script for more results than this is a script's mistake, not a request.
    constexpr int kMaxResults = 200;
    if (!Core::HasScriptArguments(state) || !script || script->IsNotLoaded())
        return 0;
    const char* name = Core::CheckScriptString(state, 1);
    const bool hasCount = Core::HasScriptArguments(state, 2);
    const int resultCount = hasCount ? Core::CheckScriptInteger(state, 2) : 0;
    if (resultCount < 0 || resultCount > kMaxResults)
        return 0;
    lua_State* thread = script->GetThread();
    if (thread == state) {
        // The script asks for one of its own functions: nothing to copy between states.
        if (!lua_checkstack(state, resultCount + 2))
            return 0;
        lua_getglobal(state, name);
        lua_replace(state, 1);
        if (hasCount)
            lua_remove(state, 2);
        if (CallScriptProtected(state, lua_gettop(state) - 1, resultCount) != 0) {
            lua_settop(state, 0);
            return 0;
        }
        return resultCount;
    }
    return CallAnotherScript(script, state, name, 1, resultCount);
}
