/*
 * Provides the program's paths, directory queries, message boxes and fatal-error reports on top of
 * SDL and POSIX. Path queries go through ToSystemPath first, and a refused path counts as not
 * found. Checked calls work as a pair: BeginWin32Call records the call site in g_call and clears
 * old errors, then CheckWin32Call, given a failure, formats that record, shows it through
 * ShowMessageBox and ends the process. In non-interactive mode a box is written to the log and
 * answered from the environment instead of being shown.
 */
#include "platform/PAL_Platform.h"

#include "core/Core_Error.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace PAL {

namespace {

constexpr std::size_t kNameBufferSize = 1024;
// The two getters below return pointers into these buffers, so a result stays valid after the call
// but is rewritten by the next call of the same getter.
char g_executableName[kNameBufferSize];
char g_executableDirectory[kNameBufferSize];

// The record of the checked call in progress; main thread only.
struct Win32CallRecord {
    const char* callName = "";
    const char* enclosingFunction = "";
    int line = 0;
    const char* sourceFile = "";
};
Win32CallRecord g_call;

// Text that does not fit with its terminator becomes an empty string, not a cut one: 1023
// characters are kept, 1024 give "".
void CopyToBuffer(char (&buffer)[kNameBufferSize], std::string_view text)
{
    const std::size_t length = text.size() < kNameBufferSize ? text.size() : 0;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// stat follows symbolic links, so the callers judge a link by its target.
bool StatPath(const Core::String& path, struct stat& info)
{
    Core::String systemPath;
    if (!ToSystemPath(path, systemPath))
        return false;
    return ::stat(systemPath.c_str(), &info) == 0;
}

const char* GetButtonText(MessageBoxButton button)
{
    switch (button) {
    case MB_ABORT: return "Abort";
    case MB_CANCEL: return "Cancel";
    case MB_CONTINUE: return "Continue";
    case MB_IGNORE: return "Ignore";
    case MB_NO: return "No";
    case MB_OK: return "OK";
    case MB_RETRY: return "Retry";
    case MB_TRYAGAIN: return "Try Again";
    case MB_YES: return "Yes";
    }
    return "OK";
}

// Non-interactive mode: the answer a box gives without being shown.
int GetSetAnswer(const std::vector<MessageBoxButton>& buttons)
{
    if (const char* wanted = std::getenv("VW_MESSAGEBOX_ANSWER")) {
        for (MessageBoxButton button : buttons) {
            if (SDL_strcasecmp(wanted, GetButtonText(button)) == 0)
                return button;
        }
    }
    return buttons.front();
}

bool IsNonInteractive()
{
    const char* mode = std::getenv("VW_MESSAGEBOX");
    return mode && std::strcmp(mode, "stderr") == 0;
}

void WriteToLog(const char* caption, const char* text)
{
    std::string line(caption ? caption : "");
    line.append(": ");
    line.append(text ? text : "");
    Core::WriteLogLine(line);
}

} // namespace

const char* GetExecutableName()
{
    CopyToBuffer(g_executableName, Core::GetModuleFileName(Core::ReadModulePath()));
    return g_executableName;
}

const char* GetExecutableDirectory()
{
    CopyToBuffer(g_executableDirectory, Core::GetModuleDirectory(Core::ReadModulePath()));
    return g_executableDirectory;
}

bool IsDirectory(const Core::String& path)
{
    struct stat info {};
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool IsSystemFile(const Core::String& path)
{
    struct stat info {};
    // What remains is neither a directory nor a regular file: devices, pipes and sockets. A path
    // that cannot be queried gives false.
    return StatPath(path, info) && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode);
}

// Appends to the list without clearing it, in the order the system returns the names, with "." and
// ".." included. A directory that cannot be opened adds nothing.
void ListDirectory(const Core::String& directory, StringList& list)
{
    Core::String systemPath;
    if (!ToSystemPath(directory, systemPath))
        return;
    DIR* search = ::opendir(systemPath.empty() ? "." : systemPath.c_str());
    if (!search)
        return;
    while (const dirent* entry = ::readdir(search))
        list.emplace_back(std::string_view(entry->d_name));
    ::closedir(search);
}

// A set is given as the sum of its button values. An unknown sum gives a lone OK, so the result is
// never empty, which GetSetAnswer and ShowMessageBox rely on.
std::vector<MessageBoxButton> GetMessageBoxButtons(int buttonSet)
{
    switch (buttonSet) {
    case MB_OK + MB_CANCEL: return {MB_OK, MB_CANCEL};
    case MB_RETRY + MB_CANCEL: return {MB_RETRY, MB_CANCEL};
    case MB_ABORT + MB_RETRY + MB_IGNORE: return {MB_ABORT, MB_RETRY, MB_IGNORE};
    case MB_CANCEL + MB_TRYAGAIN + MB_CONTINUE: return {MB_CANCEL, MB_TRYAGAIN, MB_CONTINUE};
    case MB_YES + MB_NO: return {MB_YES, MB_NO};
    case MB_YES + MB_NO + MB_CANCEL: return {MB_YES, MB_NO, MB_CANCEL};
    default: return {MB_OK};
    }
}

int ShowMessageBox(const char* caption, const char* text, int iconKind, int buttonSet)
{
    const std::vector<MessageBoxButton> buttons = GetMessageBoxButtons(buttonSet);
    if (IsNonInteractive()) {
        WriteToLog(caption, text);
        return GetSetAnswer(buttons);
    }

    Uint32 flags = 0;
    switch (iconKind) {
    case MB_ICON_INFORMATION: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case MB_ICON_WARNING: flags = SDL_MESSAGEBOX_WARNING; break;
    case MB_ICON_ERROR: flags = SDL_MESSAGEBOX_ERROR; break;
    // SDL has no question icon; an information box is the closest.
    case MB_ICON_QUESTION: flags = SDL_MESSAGEBOX_INFORMATION; break;
    default: break;
    }

    std::vector<SDL_MessageBoxButtonData> buttonData;
    for (MessageBoxButton button : buttons) {
        SDL_MessageBoxButtonData data {};
        data.buttonid = button;
        data.text = GetButtonText(button);
        if (button == buttons.front())
            data.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape picks Cancel where there is one, or the only button of a single-button box.
        if (button == MB_CANCEL || (buttons.size() == 1))
            data.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttonData.push_back(data);
    }

    SDL_MessageBoxData box {};
    box.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = static_cast<int>(buttonData.size());
    box.buttons = buttonData.data();

    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        // No display to show it on: the text must not be lost.
        WriteToLog(caption, text);
        return MB_OK;
    }
    for (MessageBoxButton button : buttons) {
        if (answer == button)
            return button;
    }
    // Reached when the answer matches no button, such as the -1 SDL reports for a box closed
    // without a choice.
    return MB_OK;
}

// Call this right before the checked call. Clearing errno and SDL's error text keeps
// CheckWin32Call from reporting an earlier failure. The record keeps the pointers and not copies,
// so the strings must live until the check.
void BeginWin32Call(const char* callName, const char* enclosingFunction, int line, const char* sourceFile)
{
    g_call.callName = callName ? callName : "";
    g_call.enclosingFunction = enclosingFunction ? enclosingFunction : "";
    g_call.line = line + 1;
    g_call.sourceFile = sourceFile ? sourceFile : "";
    errno = 0;
    SDL_ClearError();
}

Core::String FormatWin32Error(const char* callName, int errorCode, const char* systemText,
                              const char* enclosingFunction, const char* sourceFile, int line)
{
    // snprintf cuts a longer message at 511 characters and still terminates it.
    char text[512];
    std::snprintf(text, sizeof(text),
                  "The \"%s\" function failed with error %d: %s\nEnclosing Function: %s\nFile: %s\nLine: %d",
                  callName, errorCode, systemText, enclosingFunction, sourceFile, line);
    return Core::String(std::string_view(text));
}

int GetFatalExitStatus(int errorCode)
{
    // An exit status has only 8 bits. Error 2 exits with 2, but 256 would come out as 0, which
    // means success, so it becomes 1.
    const int status = errorCode & 0xFF;
    return status != 0 ? status : 1;
}

void CheckWin32Call(bool failed)
{
    if (!failed)
        return;
    // Unlike Windows' last-error code, neither SDL nor most of the C library leave a code on every
    // failure, so a failure is fatal even when the code is 0.
    const int errorCode = errno;
    const char* libraryText = SDL_GetError();
    // SDL's text is preferred, then the C library's text for errno, then a fixed phrase when
    // neither left a trace.
    const char* systemText = (libraryText && libraryText[0] != '\0') ? libraryText
                             : errorCode != 0                        ? std::strerror(errorCode)
                                                                     : "unknown error";
    const Core::String text =
        FormatWin32Error(g_call.callName, errorCode, systemText, g_call.enclosingFunction, g_call.sourceFile, g_call.line);
    ShowMessageBox("Error", text.c_str(), MB_ICON_ERROR, MB_OK);
    // _Exit ends the process at once, without running destructors or atexit handlers.
    std::_Exit(GetFatalExitStatus(errorCode));
}

} // namespace PAL
