// Errors: what can go wrong, who reports it and where it shows. The one place this policy is written.
//
// Refusal of outside data. Files (saves, replays, skins, fonts, icons, images, sounds, collision and
// tile-map files), scripts and network messages come from outside the program, and any byte of them
// may be wrong. Reading them never crashes and never asserts:
// - the reader checks every length, count and index before using it (Core::File is the bounded
//   reader every loader uses) and refuses what it cannot accept, at that boundary;
// - a refusal leaves the running game as it was (a failed read leaves its target untouched) and
//   hands the caller a safe value: false, a null object, or the defaults it had;
// - the reason travels with it, a sentence saying what failed and why: Core::File::GetError, or a
//   `std::string& error` parameter filled only on failure. Callers pass the reason up, adding what
//   they were loading; they never drop it;
// - the caller that decides to go on without the data (a font that keeps empty metrics, a window
//   that keeps no icon) reports it once, with ReportRefusal below: it shows on the program's log.
//   Readers themselves do not report, so a refusal is logged once, by whoever knows what it means.
//
// Files the program writes (saved games, replays) go through Core::WriteFileAtomically
// (Core_AtomicFile.h): written whole or not at all, every step checked. A write that fails leaves
// the file it would have replaced as it was; the writer reports it once with ReportWriteFailure and
// hands false to its caller, up to the script that asked for the save. It is never silent and never
// reported as success. A failure is reported only while the old file is still in place: once the
// new one has replaced it the file is written, and a later step that fails (the folder's sync) is
// a warning on the log (ReportWriteWarning), never a failure.
//
// Programmer errors. A broken invariant or a call against a stated precondition (an object that is
// required but null, an index the program computed out of range, a lock released twice) is a bug,
// not input: `assert` in debug builds. Never assert on anything a file, script or peer can cause.
//
// Fatal platform failures (no window, no OpenGL context, a system call the program cannot go on
// without) show the "Error" box and end the process with a non-zero status (PAL::CheckWin32Call).
// A script that does not compile shows the "Script Error" report (Framework::LuaScript). A script
// that raises an error while it runs (its own error, the run-time budget, the memory limit, a
// pattern too complex) ends only the call that raised it: the engine that made the call reports it
// once with ReportScriptError below and goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Core {

// The program's log: every report below is one line handed to the installed reporter, without its
// newline. The default writes it to stderr, allocating nothing; a test installs its own to see
// what was reported (what it keeps is never charged to a script's call), and null puts the default
// back. The reporter is called under a lock, one line at a time, so lines of two threads never
// interleave; it must not report itself. Nothing else in the program writes to stderr.
using ErrorReporter = std::function<void(std::string_view line)>;
void SetErrorReporter(ErrorReporter reporter);

// Text from outside on the log. Whatever a report quotes of a file, a script or a peer (a name, a
// path, a reason that repeats them) is cut after kLogTextBytes, never inside a UTF-8 character,
// with " ... (<n> more bytes)" saying what was cut, and what some viewer may take for a line end or
// a command is escaped: the control characters other than the tab, the C1 controls (U+0080 to
// U+009F), the line and paragraph separators (U+2028, U+2029) and every byte that is no part of a
// well-formed UTF-8 character, each byte of them (a line end as "\n", a carriage return as "\r",
// the others as "\ddd", their value in three decimal digits). So no quoted text forms a line of its
// own. Every report below quotes its arguments so; the script engine quotes its scripts' text on
// its own lines the same way.
inline constexpr std::size_t kLogTextBytes = 1024;
// Appends `text` to `line` as the log shows it, where `wholeSize` is the size of the whole text, of
// which `text` may be the start only.
void AppendLogText(std::string& line, std::string_view text, std::size_t wholeSize);

// A line of the log made in a buffer of its own, for code that may not allocate (a destructor, a
// noexcept function): the same text the std::string forms make, with room for a lead, two quoted
// texts and a few words (what would pass kBytes is cut).
class FixedLogLine {
public:
    static constexpr std::size_t kBytes = 4 * kLogTextBytes;

    // The program's own words, as they are.
    FixedLogLine& Append(std::string_view words) noexcept;
    // Text from outside, as AppendLogText appends it.
    FixedLogLine& AppendText(std::string_view text) noexcept;
    FixedLogLine& AppendNumber(unsigned long long number) noexcept;
    std::string_view View() const noexcept { return std::string_view(m_bytes, m_size); }

private:
    char m_bytes[kBytes];
    std::size_t m_size = 0;
};

// Lines reported while a script runs. A report made on the thread of an engine call into scripts in
// progress (IsScriptCallInProgress, Core_Script.h) is the running script's doing and may quote what
// it gave (the name of a tile map or collision file it asked for): before it is written it passes
// the gate the script engine installs, which charges it to that script's share of the log, as the
// script's own lines are, and answers whether it is written (framework/Lua_ScriptEngine.h). Reports
// of other threads, all reports while no gate is installed, and the one line saying that the table
// of resource files named once is full (ReportResourceFallback: the program's own, once a run,
// quoting nothing) are written as they come.
using ScriptLineGate = bool (*)(std::string_view line);
void SetScriptLineGate(ScriptLineGate gate);

// Puts one line on the program's log as it is. For what stands in for a box nobody can see (the
// message boxes under VW_MESSAGEBOX=stderr); refusals and failed writes use the reports below.
void WriteLogLine(std::string_view line);

// Reports refused outside data on the program's log, one line:
// "refused <what>: <why>". `what` names the data (usually a file name), `why` is the reason the
// reader gave. Safe from any thread and before Core start-up.
void ReportRefusal(std::string_view what, std::string_view why);
// The line ReportRefusal writes, made in `line` (after what it holds), for a writer that weighs it
// first. `what` may be the start of a text of `whatWholeSize` bytes, as for AppendLogText (a
// smaller size stands for `what` whole).
void MakeRefusalLine(FixedLogLine& line, std::string_view what, std::size_t whatWholeSize, std::string_view why) noexcept;

// A resource file (picture, sound, skin layout, font, icon, collision file) that is missing or
// refused while the program goes on with its stand-in (the test pattern, silence, empty metrics,
// no shapes): reported through ReportRefusal, naming the file, once for the process however often
// the file is asked for again, and counted as a fallback load every time (Core_System.h). The
// loader that picks the stand-in calls it, once per load. Safe from any thread.
// The files are remembered by their names as the log shows them (cut as above), and at most
// kMaxReportedResourceFiles of them, since a script may ask for any number of names: past them one
// line says so, and further files are counted but not named. (Process state: ResetProcessState
// forgets them.)
void ReportResourceFallback(std::string_view file, std::string_view why);
inline constexpr std::size_t kMaxReportedResourceFiles = 1024;
// The bytes the names of the files reported so far take.
std::size_t GetReportedResourceNameBytes();

// Reports a file the program could not write on the program's log, one line:
// "cannot write <what>: <why>". Safe from any thread.
void ReportWriteFailure(std::string_view what, std::string_view why);

// Reports a file that was written, and is in place, but with a step after that failed, one line:
// "warning: <what> was written, but <why>". Safe from any thread.
void ReportWriteWarning(std::string_view what, std::string_view why);

// Reports a script's run-time error on the program's log, one line:
// "script error in <script>: <message>". `script` names the script (its file); the message is
// Lua's, usually led by the chunk and line. Safe from any thread.
void ReportScriptError(std::string_view script, std::string_view message);
// The line ReportScriptError writes, for the script engine, which weighs each line of a script
// against the script's share of the log before it writes it.
std::string ScriptErrorLine(std::string_view script, std::string_view message);
void MakeScriptErrorLine(FixedLogLine& line, std::string_view script, std::string_view message) noexcept;

} // namespace Core
