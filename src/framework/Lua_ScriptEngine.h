// The script engine: one main Lua 5.1 state shared by every script, and a LuaScript per owner
// (game object, level, game, particle emitter), each running on a thread of its own with a
// private global environment whose unknown names fall back to the shared globals.
//
// - The main state is made on first use. It opens the base, table, string and math libraries
//   only, defines "CreatePoint", "CreateVector", "CreateColor", "CreateSize" and "CreateMatrix",
//   and turns every registered script class (core/Core_Script.h) into its metatable.
// - Scripts share the main state but cannot change what the engine or other scripts rely on: the
//   shared globals are out of their reach ("_G" is a script's own environment, whose metatable is
//   hidden), each script has its own copy of the library tables ("string", "table", "math",
//   "coroutine"), and the string methods come from the calling script's own "string" table
//   (the metatable of strings is hidden too). What a script writes stays its own.
// - Scripts are bounded in time and memory, and reaching a bound is a script error that ends only
//   the call in progress. Every engine call into scripts runs under the run budget of
//   Core::CallScript: one budget of steps for the outermost call and everything inside it, spent by
//   the instructions scripts run and by the work of the library functions they call, which charge
//   it themselves (framework/Lua_StringPatterns.h for the pattern functions, Lua_ScriptLibrary.h
//   for the others), so a loop without end is stopped at the same step on every machine, whatever
//   it calls; a run that has used a second of processor time is stopped too, whatever it did. The
//   main state's memory is limited (SetScriptMemoryLimit) while script code runs: a script that
//   grows it past the limit looks at its budget before its next instruction, where the state is
//   collected in full, and only what is still held past the limit fails it, with Lua's "not enough
//   memory" error, so garbage alone never fails a call; growth past twice the limit is refused at
//   once. The engine's own steps (making a script's
//   thread, compiling) are not refused, so a script that keeps the state full cannot make them fail.
// - Compiling is bounded too: the parser is handed script text in pieces of
//   kScriptCompilePieceBytes, and between pieces the compile looks at the processor time it has
//   used. Past kScriptCompileTimeLimit it ends in an error, "<name>: compiling took more than 1 s
//   of processor time", which takes the path of any other compile error. (Lua 5.1 hashes a long
//   string by a sample of its bytes, so text of many strings that differ only in the others makes
//   the parser's work grow with the square of their number.) "loadstring", which runs inside a
//   run, also looks at the run's budget and time limit between pieces: past them it fails with the
//   run's error, like any other call of that run.
// - An error raised while a script runs (its own, or a bound reached) is reported on the program's
//   log with the script's name and Lua's message (Core::ReportScriptError), by the protected call
//   that catches it; the call's caller goes on. Each script reports each message once, and at most
//   kMaxReportedErrorKinds messages: what it raises after that, a hook failing every frame
//   included, is counted (GetUnreportedErrorCount) and reported as one line, with the count, when
//   the script is destroyed. Compile errors are reported as below. Messages show a script's path
//   with '/' between its parts, however it was built.
// - What scripts put on the log (their run-time errors, and `print`, framework/Lua_ScriptLibrary.h)
//   is bounded line by line and script by script: see kScriptLogLineBytes below.
// - A script file is compiled once; later scripts for the same file load the cached binary chunk.
//   Script text is accepted as text only: a file or text that begins with the byte 0x1B
//   (precompiled Lua) is refused, and the base library's load functions refuse it too. The only
//   binary chunks ever loaded are the engine's own dumps.
// - A script file that does not compile shows the "Script Error" box with Lua's message (through
//   the installable error reporter), cut and escaped as script text on the log is (it may quote
//   the script, and the box may be a line on the log), and asks the main loop to quit; the script
//   stays not loaded.
// - Each script's thread is anchored in the registry and released when the script is destroyed,
//   so creating and destroying scripts does not grow the main state.
// - No script code runs outside the protected call of a run: the engine looks a script's functions
//   up inside the call made for them (CallFunction, CallScriptGlobal, CallAnotherScript), sets a
//   script's globals raw (SetScriptGlobal) and reads the values scripts return raw, whatever a
//   script makes of its globals (any metatable, or another table through setfenv(0, t)).
//
// Everything here runs on the main thread.
#pragma once

#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "core/Core_Object.h"
#include "core/Core_Script.h"
#include "core/Core_String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

// The different messages a script reports before it only counts its errors.
inline constexpr std::size_t kMaxReportedErrorKinds = 8;

// The processor time, in milliseconds, one compile of script text may take (a file, text from
// outside, "loadstring"): far above what real scripts take (a chunk of 20,000 string constants,
// 0.7 MB, compiles in about 20 ms).
inline constexpr double kScriptCompileTimeLimit = 1000.0;
// The pieces the parser is handed, between which a compile looks at its time. Small enough that
// one piece of the slowest text is a few milliseconds of work.
inline constexpr std::size_t kScriptCompilePieceBytes = 4096;

// What scripts write on the program's log: one line per run-time error reported ("script error in
// <script>: <message>") and per call of `print` ("script output: <text>").
// - A script's text on a line (the message, the printed text, its name) is written as the log
//   writes all text from outside (Core::AppendLogText): cut after kScriptLogLineBytes, never
//   inside a UTF-8 character, with " ... (<n> more bytes)" saying what was cut, and its control
//   characters other than the tab, C1 controls, line and paragraph separators and bytes that are
//   no UTF-8 escaped byte by byte (a line end as "\n", a carriage return as "\r", the others as
//   "\ddd", their value in three decimal digits), so no text of a script forms a line of its own.
// - Each script may write kScriptLogShare bytes of lines in a run of the program, counted by what
//   it is (GetLogKey): the file it was compiled from, however its name was spelt, so the scripts
//   of one file, copies included, count as one. Past that one line says "script <name> wrote more
//   than 1048576 bytes to the log: its further output is dropped", and its further lines are.
// - The engine's own lines that may quote what a script gave count as the script's: a refusal or
//   a resource fallback reported while it runs (Core::SetScriptLineGate; the name of a file it
//   asked for is quoted as its text is), the line that counts its errors not shown when it is
//   destroyed, and the lines about what scripts made written outside their calls
//   (WriteScriptsDoingLine: the share of the script the object runs, or one share for the objects
//   that run none). (Not the one line saying that missing files are no longer named, which quotes
//   nothing: it is written whatever the share holds.)
// - All scripts together may write kScriptLogLimit bytes: past that one line says "script output
//   stopped: more than 16777216 bytes written", and every further line of every script is dropped.
// So a flood from one script leaves the others their output, and what scripts write stays within
// kScriptLogLimit and those notices. (Process state: ResetProcessState starts afresh.)
inline constexpr std::size_t kScriptLogLineBytes = Core::kLogTextBytes;
inline constexpr std::size_t kScriptLogShare = std::size_t{1} << 20;
inline constexpr std::size_t kScriptLogLimit = std::size_t{16} << 20;
static_assert(kScriptLogShare < kScriptLogLimit, "one script's share leaves room for the others");

class LuaScript : public Core::Object {
public:
    // Creates the script's thread and environment on the main state (made when missing).
    LuaScript();
    ~LuaScript() override;

    LuaScript(const LuaScript&) = delete;
    LuaScript& operator=(const LuaScript&) = delete;

    // Stores the path, compiles the file and runs the chunk's top level. When the compilation
    // fails the script stays not loaded (the error has been reported and a quit posted).
    void LoadFile(const char* path);
    using Chunk = std::vector<std::uint8_t, Core::PoolStlAllocator<std::uint8_t>>;

    // Compiles the file into the thread (the compiled function is left on the thread's stack) and
    // dumps it into `chunk`. On failure: the "Script Error" report, a posted quit, false, nothing
    // else changed.
    bool CompileFile(const char* path, Chunk& chunk);
    // Loads a copy of the source's chunk (no file access) and runs it. Nothing happens when the
    // source has no chunk.
    void LoadFromScript(const LuaScript* source);
    // Compiles and runs script text that came from outside the resource folder (a save, a
    // message). Binary chunks and text that does not compile are refused: false, with the reason
    // in `error`; nothing is reported and no quit is posted.
    bool LoadText(const char* text, std::size_t size, const char* chunkName, std::string& error);
    bool IsNotLoaded() const { return m_loaded != 1; }

    // Calls the global function `name` of this script in protected mode with the `argumentCount`
    // values on top of the thread's stack as arguments and no results. The arguments are removed
    // in every case. False when the function is missing or raised an error (the error has been
    // reported).
    bool CallFunction(const char* name, int argumentCount = 0);

    lua_State* GetThread() const { return m_thread; }
    const Core::String& GetFileName() const { return m_fileName; }
    // The name its errors are reported under: the file, the chunk name of text, or for a copy the
    // name of the script it was loaded from.
    const Core::String& GetName() const { return m_name; }
    // What its lines on the log are counted by (see kScriptLogShare): the resolved path of the
    // file it was last compiled from, the chunk name of text, or for a copy its source's.
    const Core::String& GetLogKey() const { return m_logKey; }
    const std::uint8_t* GetChunk() const { return m_chunk.empty() ? nullptr : m_chunk.data(); }
    int GetChunkSize() const { return static_cast<int>(m_chunk.size()); }
    bool IsReleased() const { return m_released; }

    // Notes a run-time error of this script: true when it is to be reported (the first time of
    // its message, among the first kMaxReportedErrorKinds messages), else it is counted. A message
    // to report is noted as reported by NoteReported once its report is made, so that a report
    // that memory refused is made the next time.
    bool NoteError(std::string_view message);
    void NoteReported(std::string_view message) noexcept;
    // The errors noted and not reported so far.
    long GetUnreportedErrorCount() const { return m_unreportedErrors; }

    // The script whose thread is `thread`, or null.
    static LuaScript* FromThread(lua_State* thread);

private:
    friend void DestroyScript(LuaScript* script);
    friend void CloseScriptEngine();

    // Dumps the function on top of the thread (left there) into `chunk`.
    void DumpCompiled(Chunk& chunk) const;
    // Runs the function on top of the thread (the chunk's top level); marks the script loaded.
    void Run();

    lua_State* m_thread = nullptr;
    int m_loaded = 0;
    bool m_released = false;
    Chunk m_chunk;
    Core::String m_fileName;
    Core::String m_name;
    Core::String m_logKey;
    // The registry reference that keeps the thread alive.
    int m_threadReference = -1;
    // The main state this script was made on (see CloseScriptEngine).
    int m_generation = 0;
    // The messages reported (by their hash) and the errors counted instead.
    // The messages reported so far, by their hash; room for all of them is had with the script.
    std::array<std::size_t, kMaxReportedErrorKinds> m_reportedErrors{};
    std::size_t m_reportedErrorCount = 0;
    long m_unreportedErrors = 0;
};

// Creates a script, appends it to the engine's list (which holds its reference) and returns it.
// Creating and destroying scripts takes constant time (amortized), whatever their number and the
// order they go in.
LuaScript* CreateScript();
// The first script of the list (in creation order) whose file name, the path its LoadFile was
// given, equals the path, else null. A script that never loaded a file is found by no path.
LuaScript* FindScript(const char* path);
// Destroys a script of the list and removes it (the rest keep their order); a script not in the
// list is left alone (the pointer is only compared, never followed).
void DestroyScript(LuaScript* script);
// The scripts of the list, in creation order. The reference is good until the next script is
// created or destroyed.
const std::vector<Core::Ptr<LuaScript>>& GetScripts();

// Copies values from the source stack to the target stack and returns how many it pushed. With
// skip not 0: the values from index skip + 2 on; else with last not 0 and less than the number of
// values: the last `last` values; else the values 1 to last. Nil, booleans, light userdata,
// numbers and strings are copied; "Point2D", "Vector2D" and "Color" tables are rebuilt through the
// target's "CreatePoint", "CreateVector" and "CreateColor"; engine objects are pushed again; every
// other value is skipped and not counted.
int CopyScriptValues(lua_State* source, lua_State* target, int skip, int last);

// Calls the function below the `argumentCount` values on top of the thread's stack in protected
// mode, as every engine call into a script is made (Core::CallScript: under the run-time budget).
// A script destroyed meanwhile keeps its thread until the outermost such call has returned.
// Returns lua_pcall's status; on an error the message is left on the stack, as lua_pcall leaves
// it, and has been reported under the name of the thread's script (once per script and message).
// The run-time budget, spent once for the outermost call and every call inside it, is reported
// once, by the call where it ran out. After a memory error the state is collected in full, so that
// what the failed call left behind does not keep the next one short.
int CallScriptProtected(lua_State* thread, int argumentCount, int resultCount);

// Calls the global function `name` of the script running on `thread` as CallScriptProtected calls,
// with the `argumentCount` values on top of the thread's stack (removed in every case), leaving
// `resultCount` results on success. The function is looked up inside the protected call, so that
// whatever the script made of its globals (any metatable, another table through setfenv) runs
// there, under the run's bounds, and an error it raises fails this call alone; a missing function
// is a script error too. Returns lua_pcall's status, the error message left as it leaves it; a
// stack without room for the call is LUA_ERRMEM with nothing left.
int CallScriptGlobal(lua_State* thread, const char* name, int argumentCount, int resultCount);

// Calls the global function `name` of `script`, whose thread is not `state`, with the values of
// `state` that CopyScriptValues(state, thread, skip, 0) copies, looked up as CallScriptGlobal does,
// and copies its first `resultCount` results back onto `state`. Returns how many it pushed: none
// for a failed call or a count the stacks cannot hold. The script's thread is left as it was.
int CallAnotherScript(LuaScript* script, lua_State* state, const char* name, int skip, int resultCount);

// Sets the global `name` of the script running on `thread` to `object` (as its PushToScript pushes
// it). The set is raw, into whatever table the thread's globals now are: engine code sets a
// script's globals outside its calls, where none of the script's code may run; and its pushes are
// never refused for memory, since no handler may be there to catch the error.
void SetScriptGlobal(lua_State* thread, const char* name, Core::Object& object);

// The "ObjectFunction" record of every class that owns a script: calls the global function named
// by argument 1 in `script` with the arguments from 3 on, asking for the number of results given
// as argument 2 (0 when absent), and returns what it pushed back to the caller. Nothing is called
// without a loaded script; a negative count or one above 200 (a mistake, not a request) and a
// failed call give no results.
int CallObjectFunction(LuaScript* script, lua_State* state);

// Puts the line "<lead><text>" on the program's log for the script that runs on `state` (the
// thread's script, or for a coroutine the script of the engine call in progress), the text as the
// log shows script text (see kScriptLogLineBytes; `wholeSize` is the size of the whole text, of
// which `text` may be the start only), within that script's share and all scripts' limit; false
// when it was dropped.
bool WriteScriptLogLine(lua_State* state, std::string_view lead, std::string_view text, std::size_t wholeSize);

// Puts a line of the engine's that quotes what scripts made (a copy of an object a script made or
// named, refused) on the log as a line of scripts: inside an engine call into scripts, of that
// call's script, as every report made then is; outside, of `script` (the script the object runs),
// or with none, of one share for all such lines. Within that share and all scripts' limit, as
// their own lines are; false when it was dropped. Allocates nothing but a share's first record.
bool WriteScriptsDoingLine(const LuaScript* script, std::string_view line);

// The main state, made on first use.
lua_State* GetMainScriptState();
// Destroys every listed script and closes the main state (shut-down and tests). The next use
// makes a fresh state.
void CloseScriptEngine();

// The bytes the main state may hold while script code runs; what is still held past them after a
// full collection fails the script with Lua's "not enough memory" error. Far above what the game
// and its tests use (under a megabyte for the game's levels, a few for the busiest script tests),
// far below what would trouble the machine (the state holds twice as much at most, for a moment).
inline constexpr std::size_t kDefaultScriptMemoryLimit = std::size_t{64} << 20;
// Sets the limit of the engine's state, at once for the state that is open and for those made
// later. Process state: ResetProcessState puts the default back.
void SetScriptMemoryLimit(std::size_t bytes);
std::size_t GetScriptMemoryLimit();
// The bytes the main state holds now (0 when it is not open).
std::size_t GetScriptMemoryInUse();

// One ledger for scripts: what the engine holds at a script's request (copies of objects and of
// their scripts' chunks, texts and what showing them takes) counts with the main state's memory
// against the limit, so a script within the limit cannot make the engine hold many times more.
// ChargeScriptEngineMemory adds `bytes` when the state and what is held already leave room for them
// within the limit; false charges nothing. Garbage never refuses: a charge that does not fit is
// tried again after a full collection has taken what scripts dropped and the copies they dropped
// are freed with their charges (Brightloom::ReleaseDroppedClones), so a caller that works on an
// object such a copy may be holds it off that release (Brightloom::KeptFromRelease).
// The holder gives the same bytes back with ReleaseScriptEngineMemory when it lets them go (a
// release past what is held leaves nothing held).
bool ChargeScriptEngineMemory(std::size_t bytes);
void ReleaseScriptEngineMemory(std::size_t bytes);
// What the engine holds at scripts' request: what was charged, and the blocks scripts' calls made
// it allocate that it still holds.
std::size_t GetScriptEngineMemoryHeld();
// Whether `bytes` more fit within the limit, once what scripts dropped is freed (as a charge that
// does not fit would free it); nothing is charged.
bool HasScriptEngineRoom(std::size_t bytes);
// The ledger every block allocated during a script's method call is charged to (Core::AllocationLedger):
// counted with the state against the script memory limit.
Core::AllocationLedger& GetScriptAllocationLedger();

// Bytes charged with ChargeScriptEngineMemory on behalf of the object that holds this, given back
// when it goes (or takes another charge).
class ScriptEngineCharge {
public:
    ScriptEngineCharge() = default;
    ~ScriptEngineCharge() { ReleaseScriptEngineMemory(m_bytes); }
    ScriptEngineCharge(const ScriptEngineCharge&) = delete;
    ScriptEngineCharge& operator=(const ScriptEngineCharge&) = delete;

    // Takes over `bytes` already charged.
    void Hold(std::size_t bytes)
    {
        ReleaseScriptEngineMemory(m_bytes);
        m_bytes = bytes;
    }
    // Holds `bytes` in place of what it held: charges the growth, or gives the difference back.
    // False, holding what it held, when the growth does not fit.
    bool Change(std::size_t bytes)
    {
        if (bytes > m_bytes && !ChargeScriptEngineMemory(bytes - m_bytes))
            return false;
        ReleaseScriptEngineMemory(m_bytes > bytes ? m_bytes - bytes : 0);
        m_bytes = bytes;
        return true;
    }
    std::size_t GetBytes() const { return m_bytes; }

private:
    std::size_t m_bytes = 0;
};

// While one lives, the main state's allocations are not refused: for the engine's own steps (a
// script's thread, a compiled chunk), for engine code that pushes onto a thread that is not the one
// running (a refusal there raises with no handler to catch it), and for code that must not stop
// halfway through handing a value over.
namespace ScriptEngineDetail {
// The UnrefusedScriptSteps alive.
inline int g_unrefusedSteps = 0;
} // namespace ScriptEngineDetail

class UnrefusedScriptStep {
public:
    UnrefusedScriptStep() { ++ScriptEngineDetail::g_unrefusedSteps; }
    ~UnrefusedScriptStep() { --ScriptEngineDetail::g_unrefusedSteps; }
    UnrefusedScriptStep(const UnrefusedScriptStep&) = delete;
    UnrefusedScriptStep& operator=(const UnrefusedScriptStep&) = delete;
};

// The "Script Error" report. The default shows the platform's error box (PAL::ShowMessageBox,
// which writes to stderr instead when VW_MESSAGEBOX=stderr); tests may install their own.
using ScriptErrorReporter = void (*)(const char* caption, const char* text);
void SetScriptErrorReporter(ScriptErrorReporter reporter);

// Turns the Windows-style script path into the operating system's; false refuses the path. The
// default is PAL::ToSystemPath; a null converter restores it.
using ScriptPathConverter = bool (*)(const char* path, std::string& systemPath);
void SetScriptPathConverter(ScriptPathConverter converter);
