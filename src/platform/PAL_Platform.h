// Platform services: where the program lives, file-system queries, message boxes and the fatal
// error path of checked platform calls.
//
// Paths. Every resource path is built Windows-style, the executable's directory followed by
// "\Resources\...", and stays that way in code, data and saved files; save and replay files are
// the saves folder and a name joined with '/' (".../Saves/name").
// ToSystemPath is the one place where such a path becomes an operating-system path; every
// file-system query here goes through it, and so must every file open elsewhere. Names that come
// from saves, scripts or the network are only ever appended behind a trusted directory, so the
// conversion refuses what would let such a name leave it: ".." components, and absolute names,
// which show up as an empty component once appended.
//
// Message boxes. With the environment variable VW_MESSAGEBOX set to "stderr" no box is shown:
// caption and text go to stderr and the answer is the box's first button, or the button named by
// VW_MESSAGEBOX_ANSWER ("OK", "Cancel", "Yes", ...) when the box has it. Tests and CI set it so a
// modal box can never hang a run. When no box can be shown at all the text goes to stderr too.
//
// Fatal errors. A platform call whose failure leaves the program unable to go on is bracketed by
// BeginWin32Call and CheckWin32Call; a failure shows the "Error" box with the call, the error,
// the enclosing function, the file and the line, and ends the process at once (no clean-up) with
// a status that is never 0.
#pragma once

#include "core/Core_Path.h"
#include "core/Core_String.h"

#include <string_view>
#include <vector>

namespace PAL {

// The executable's file name, extension included; a process-wide buffer of 1024 bytes that every
// call overwrites. Empty when the name cannot be read or does not fit.
const char* GetExecutableName();
// The executable's directory, without a trailing separator; the root of every resource and save
// path. Same buffer rules as GetExecutableName.
const char* GetExecutableDirectory();

// The module-path helpers and the one path conversion live in core (core/Core_Path.h), where the
// file layer reaches them too.
using Core::GetModuleDirectory;
using Core::GetModuleFileName;
using Core::ToSystemPath;

// True when the path names a directory.
bool IsDirectory(const Core::String& path);
// True when the path names something that is neither a regular file nor a directory (a device,
// a pipe, a socket): the saves and replays listings skip these, as Windows skips system files.
bool IsSystemFile(const Core::String& path);

using StringList = std::vector<Core::String>;
// Appends the name of every entry of the directory, "." and ".." included, in the order the
// system returns them. A directory that cannot be read leaves the list as it was.
void ListDirectory(const Core::String& directory, StringList& list);

// The framework's button and answer codes; a button set is the sum of its buttons' codes.
enum MessageBoxButton {
    MB_ABORT = 0,
    MB_CANCEL = 2,
    MB_CONTINUE = 4,
    MB_IGNORE = 8,
    MB_NO = 16,
    MB_OK = 32,
    MB_RETRY = 64,
    MB_TRYAGAIN = 128,
    MB_YES = 256,
};

// Icon kinds of ShowMessageBox.
enum MessageBoxIcon {
    MB_ICON_NONE = 0,
    MB_ICON_INFORMATION = 1,
    MB_ICON_WARNING = 2,
    MB_ICON_ERROR = 3,
    MB_ICON_QUESTION = 4,
};

// The buttons a button set shows, in order: 34 OK and Cancel, 66 Retry and Cancel, 72 Abort,
// Retry and Ignore, 134 Cancel, Try Again and Continue, 272 Yes and No, 274 Yes, No and Cancel;
// any other value OK alone.
std::vector<MessageBoxButton> GetMessageBoxButtons(int buttonSet);

// Shows a modal box without owner window and returns the answer as a MessageBoxButton code
// (OK when the box was dismissed without a button or could not be shown).
int ShowMessageBox(const char* caption, const char* text, int iconKind, int buttonSet);

// Records the call about to be made (the line is stored as line + 1) and clears the error state.
void BeginWin32Call(const char* callName, const char* enclosingFunction, int line, const char* sourceFile);
// When failed: shows the "Error" box and ends the process (see the banner). The code shown is the
// system error number left by the call (0 when it left none); the text is the library's error
// message, else the system's text for that number.
void CheckWin32Call(bool failed);

// The text CheckWin32Call shows, at most 511 characters.
Core::String FormatWin32Error(const char* callName, int errorCode, const char* systemText,
                              const char* enclosingFunction, const char* sourceFile, int line);
// The process exit status for an error code: the code's low byte, or 1 when that is 0.
int GetFatalExitStatus(int errorCode);

} // namespace PAL
