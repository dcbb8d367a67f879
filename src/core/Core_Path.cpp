/*
 * Turns the program's backslash paths into system paths and opens files through them.
 * OpenSystemFile first has ToSystemPath check and convert the path, then sends plain reads to
 * OpenRegularFile and other modes to fopen. The executable's directory, read afresh from the
 * system on each call, is the prefix that conversion leaves alone and the root that saved resource
 * names are put behind. Failures come back as false, null or an empty string, with a reason where
 * the caller passes an error string.
 */
#include "core/Core_Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Core {

namespace {

constexpr std::size_t kNameBufferSize = 1024;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t FindLastSeparator(std::string_view path)
{
    return path.find_last_of("\\/");
}

constexpr std::string_view kResourcesFolder = "\\Resources\\";

// Compares whole components, so "a\..\b" is caught while "a..b" passes.
bool HasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Why a file of this kind is not read.
const char* NotRegularReason(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "not a regular file (a named pipe)";
    if (S_ISDIR(mode))
        return "not a regular file (a folder)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "not a regular file (a device)";
    if (S_ISSOCK(mode))
        return "not a regular file (a socket)";
    return "not a regular file";
}

} // namespace

std::string ReadModulePath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink cuts a long path without saying so and adds no terminating zero, so a full buffer
    // counts as failure and the string is built from the length.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(buffer) ||
        static_cast<std::size_t>(length) >= kNameBufferSize)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

String GetModuleFileName(std::string_view modulePath)
{
    const std::size_t separator = FindLastSeparator(modulePath);
    if (separator == std::string_view::npos)
        return String(modulePath);
    return String(modulePath.substr(separator + 1));
}

String GetModuleDirectory(std::string_view modulePath)
{
    const std::size_t separator = FindLastSeparator(modulePath);
    if (separator == std::string_view::npos)
        return String(modulePath);
    // For "/game" this is empty, and ToSystemPath then skips its prefix step.
    return String(modulePath.substr(0, separator));
}

bool ToSystemPath(std::string_view path, String& systemPath)
{
    if (path.find('\0') != std::string_view::npos)
        return false;

    // The executable's directory is the trusted root: it is taken as the system gave it.
    String result;
    const String moduleDirectory = GetModuleDirectory(ReadModulePath());
    // The separator after the prefix matters: with the directory "/opt/game", the path
    // "/opt/game2/x" must not match.
    if (!moduleDirectory.empty() && path.size() > moduleDirectory.size() &&
        path.substr(0, moduleDirectory.size()) == std::string_view(moduleDirectory) &&
        IsSeparator(path[moduleDirectory.size()])) {
        // Copied unchanged because a backslash is a legal character in a folder name here, and
        // converting it would name another folder.
        result.assign(moduleDirectory.data(), moduleDirectory.size());
        path.remove_prefix(moduleDirectory.size());
    }

    // Walk the components of the rest. A leading separator is the root (or the one that follows
    // the executable's directory); a trailing one names a directory.
    std::size_t position = 0;
    if (!path.empty() && IsSeparator(path[0])) {
        result.push_back('/');
        position = 1;
    }
    while (position < path.size()) {
        std::size_t end = position;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view component = path.substr(position, end - position);
        // An absolute name "\etc" appended to "\Saves\" gives "\Saves\\etc"; the second of the two
        // adjacent separators ends an empty component, and the path is refused.
        if (component.empty() || component == "..")
            return false;
        result.append(component.data(), component.size());
        // After a trailing separator, position equals the path's size and the loop ends, so no
        // empty component is seen.
        if (end < path.size()) {
            result.push_back('/');
            ++end;
        }
        position = end;
    }

    // Assigned only once the whole path has passed, so a refusal leaves the caller's string alone.
    systemPath = std::move(result);
    return true;
}

std::FILE* OpenRegularFile(const char* systemPath, std::string& error)
{
    // Examined first, so that nothing but a regular file is ever opened (opening a device can have
    // effects of its own), then again once open, in case the name changed hands in between.
    struct stat status {};
    if (::stat(systemPath, &status) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        error = NotRegularReason(status.st_mode);
        return nullptr;
    }
    // Without O_NONBLOCK, a named pipe put there after the stat would hold the open until some
    // process writes to it.
    const int descriptor = ::open(systemPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    const char* failure = nullptr;
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Takes O_NONBLOCK off again, since it was wanted only for the open. The flags are tested
    // first so that a failed F_GETFL's -1 is never written back.
    if (::fstat(descriptor, &status) != 0 || flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        failure = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        failure = NotRegularReason(status.st_mode);
    std::FILE* stream = failure ? nullptr : ::fdopen(descriptor, "rb");
    // On success the stream owns the descriptor and fclose closes it. Otherwise it is still ours
    // to close, after the reason is copied, because close may change errno.
    if (!stream) {
        error = failure ? failure : std::strerror(errno);
        ::close(descriptor);
    }
    return stream;
}

std::FILE* OpenSystemFile(std::string_view path, const char* mode, std::string& error)
{
    String systemPath;
    if (!ToSystemPath(path, systemPath)) {
        error = "the path is refused";
        return nullptr;
    }
    // Other modes, such as "wb", go to fopen: a file about to be created would fail the stat in
    // OpenRegularFile.
    if (std::string_view(mode) == "r" || std::string_view(mode) == "rb")
        return OpenRegularFile(systemPath.c_str(), error);
    std::FILE* stream = std::fopen(systemPath.c_str(), mode);
    if (!stream)
        error = std::strerror(errno);
    return stream;
}

std::FILE* OpenSystemFile(std::string_view path, const char* mode)
{
    std::string ignored;
    return OpenSystemFile(path, mode, ignored);
}

String ToSavedResourceName(std::string_view path)
{
    // "/opt/game\Resources\a.png" gives "\Resources\a.png". Only the backslash form matches;
    // "/Resources/" yields an empty name.
    const std::size_t at = path.find(kResourcesFolder);
    return at == std::string_view::npos ? String() : String(path.substr(at));
}

bool FromSavedResourceName(std::string_view saved, String& path)
{
    const std::size_t at = saved.find(kResourcesFolder);
    // The folder text is 11 characters, so a bare "\Resources\" has 0 + 11 equal to its size and
    // is refused. The ".." check covers the whole name, including the part that is dropped.
    if (at == std::string_view::npos || at + kResourcesFolder.size() == saved.size() || HasParentComponent(saved) ||
        saved.find('\0') != std::string_view::npos)
        return false;
    // The kept part begins with its own backslash, which joins it to the directory and lets
    // ToSystemPath recognise the prefix.
    path = ConcatenateStrings(GetModuleDirectory(ReadModulePath()), saved.substr(at));
    return true;
}

} // namespace Core
