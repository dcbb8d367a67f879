#include "core/Core_AtomicFile.h"

#include "core/Core_Error.h"
#include "core/Core_Path.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Core {

namespace {

// A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default ends the process
// before the write can fail. Ignored, the write fails with EFBIG, and the save is refused and
// reported like one on a full disk. Set before main in every program that writes files, so that
// every one of its threads and children has it from the start.
[[maybe_unused]] const bool g_fileSizeSignalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

std::string SystemReason(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

constexpr std::string_view kTemporaryEnding = ".part";

// A path as the log shows it: with '/', however the caller spelled it.
std::string ShownPath(std::string_view path)
{
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

// Whether entry is a temporary of the file named name: ".<name>.<pid>-<n>.part".
bool IsTemporaryOf(std::string_view entry, const std::string& name)
{
    const std::size_t start = name.size() + 2;
    if (entry.size() < start + kTemporaryEnding.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[start - 1] != '.' || !entry.ends_with(kTemporaryEnding))
        return false;
    const std::string_view rest = entry.substr(start, entry.size() - start - kTemporaryEnding.size());
    const std::size_t dash = rest.find('-');
    const auto isNumber = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && isNumber(rest.substr(0, dash)) && isNumber(rest.substr(dash + 1));
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary `entry` of the folder when no writer holds it: its writer was killed before
// its rename. The writer's lock is tried without waiting; a temporary whose lock is taken belongs to
// a save under way, in this process or another, whatever pid namespace it runs in. Only a regular
// file that still carries the name once its lock is taken is removed.
void RemoveWhenAbandoned(int folder, const char* entry)
{
    struct stat byName {};
    if (::fstatat(folder, entry, &byName, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(byName.st_mode))
        return;
    const int descriptor = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat opened {};
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, entry, &byName, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(byName, opened))
        ::unlinkat(folder, entry, 0);
    ::close(descriptor);
}

// Removes the temporaries of folder/name that writers killed before their rename left behind: those
// that no writer holds. Every file of another name stays.
void RemoveLeftTemporaries(const std::string& folder, const std::string& name)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return;
    }
    std::vector<std::string> temporaries;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsTemporaryOf(entry->d_name, name))
            temporaries.emplace_back(entry->d_name);
    }
    for (const std::string& entry : temporaries)
        RemoveWhenAbandoned(descriptor, entry.c_str());
    ::closedir(listing);
}

// Creates the temporary at path, and takes the lock that tells a save under way from an abandoned
// temporary: the descriptor, or -1 with errno (EEXIST when the name is taken or was lost). The lock
// is tried without waiting: a writer that cleans up may have opened the name between its creation
// and the lock, and then takes it away.
int CreateHeldTemporary(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK: another writer is removing it. Anything else: a file system without locks,
        // where no writer can take one either, and so none removes this temporary.
        if (errno == EWOULDBLOCK) {
            ::close(descriptor);
            errno = EEXIST;
            return -1;
        }
    } else if (::fstat(descriptor, &status) == 0 && status.st_nlink == 0) {
        // Removed before the lock was ours.
        ::close(descriptor);
        errno = EEXIST;
        return -1;
    }
    return descriptor;
}

} // namespace

AtomicFile::AtomicFile(const char* path)
{
    String systemPath;
    if (!path || !ToSystemPath(path, systemPath)) {
        Fail("path refused: \"" + ShownPath(path ? path : "") + "\"");
        return;
    }
    m_target.assign(systemPath.data(), systemPath.size());
    const std::size_t slash = m_target.rfind('/');
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (name.empty()) {
        Fail("\"" + ShownPath(path) + "\" names a folder, not a file");
        return;
    }
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    RemoveLeftTemporaries(m_folder, name);
    const std::string prefix = (slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1)) + "." +
                               name + "." + std::to_string(::getpid()) + "-";
    // The process id keeps the writers of two programs apart; the attempt number, two files of one
    // program (or ones left behind by killed processes that had the same id).
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts && m_descriptor < 0; ++attempt) {
        const std::string candidate = prefix + std::to_string(attempt) + ".part";
        m_descriptor = CreateHeldTemporary(candidate);
        if (m_descriptor >= 0) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            Fail(SystemReason("cannot create a temporary file beside it"));
            return;
        }
    }
    if (m_descriptor < 0) {
        Fail("cannot create a temporary file beside it: every name is taken");
        return;
    }
    // The stream writes through a descriptor of its own, so that closing it (and checking that
    // close) leaves the lock held until the rename.
    const int streamDescriptor = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    m_stream = streamDescriptor >= 0 ? ::fdopen(streamDescriptor, "wb") : nullptr;
    if (!m_stream) {
        Fail(SystemReason("cannot open the temporary file"));
        if (streamDescriptor >= 0)
            ::close(streamDescriptor);
        Discard();
    }
}

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::Discard()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    // Removed while it is still held, so that no other writer takes the lock of a temporary on
    // its way out.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    ReleaseTemporary();
}

void AtomicFile::ReleaseTemporary()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

bool AtomicFile::HasFailed() const
{
    return File::HasFailed() || (m_stream && std::ferror(m_stream) != 0);
}

void AtomicFile::Write(const void* data, int count)
{
    if (HasFailed() || count <= 0)
        return;
    if (!m_stream) {
        Fail("write after the file was committed");
        return;
    }
    if (std::fwrite(data, 1, static_cast<std::size_t>(count), m_stream) != static_cast<std::size_t>(count)) {
        Fail(SystemReason("write failed"));
        return;
    }
    CountWritten(count);
}

bool AtomicFile::Commit()
{
    if (HasFailed() || !m_stream) {
        if (GetError().empty())
            Fail(m_stream ? "write failed" : "the file was already committed");
        Discard();
        return false;
    }
    const char* failedStep = nullptr;
    if (std::fflush(m_stream) != 0)
        failedStep = "flush failed";
    else if (::fsync(::fileno(m_stream)) != 0)
        failedStep = "sync to disk failed";
    if (failedStep) {
        Fail(SystemReason(failedStep));
        Discard();
        return false;
    }
    std::FILE* stream = m_stream;
    m_stream = nullptr;
    if (std::fclose(stream) != 0) {
        Fail(SystemReason("close failed"));
        Discard();
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        Fail(SystemReason("cannot put the new file in place"));
        Discard();
        return false;
    }
    m_temporary.clear();
    ReleaseTemporary();
    // The new file is in place: the save is made, whatever follows. The rename lives in the folder,
    // and without this sync a crash could still bring the old file back; a folder that cannot be
    // synced (one the program may write but not read cannot even be opened) is worth a warning.
    const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EINVAL: a file system that cannot sync a folder, and has nothing to sync there.
    if (folder < 0 || (::fsync(folder) != 0 && errno != EINVAL))
        ReportWriteWarning(m_target, SystemReason("the folder could not be synced to disk"));
    if (folder >= 0)
        ::close(folder);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::function<void(File&)>& write, std::string& error)
{
    AtomicFile file(path.c_str());
    if (!file.HasFailed())
        write(file);
    if (file.Commit())
        return true;
    error = file.GetError();
    ReportWriteFailure(ShownPath(path), error);
    return false;
}

} // namespace Core
