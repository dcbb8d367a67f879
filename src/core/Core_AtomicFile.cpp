#include "core/Core_AtomicFile.h"

#include "core/Core_Error.h"
#include "core/Core_Path.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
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

// The process id of a temporary of the file named name (".<name>.<pid>-<n>.part"), or 0 for a file
// of any other name.
pid_t TemporaryOwner(std::string_view entry, const std::string& name)
{
    const std::size_t start = name.size() + 2;
    if (entry.size() < start + kTemporaryEnding.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[start - 1] != '.' || !entry.ends_with(kTemporaryEnding))
        return 0;
    const std::string_view rest = entry.substr(start, entry.size() - start - kTemporaryEnding.size());
    const std::size_t dash = rest.find('-');
    const auto isNumber = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !isNumber(rest.substr(0, dash)) || !isNumber(rest.substr(dash + 1)))
        return 0;
    pid_t owner = 0;
    std::from_chars(rest.data(), rest.data() + dash, owner);
    return owner;
}

// Removes the temporaries of folder/name that writers killed before their rename left behind:
// those whose process is gone. A temporary of a process that still runs (this one among them) may
// belong to a save under way and is left alone, and so is every file of another name.
void RemoveLeftTemporaries(const std::string& folder, const std::string& name)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const pid_t self = ::getpid();
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = TemporaryOwner(entry->d_name, name);
        if (owner > 0 && owner != self && ::kill(owner, 0) != 0 && errno == ESRCH)
            left.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& entry : left)
        ::unlink((folder + "/" + entry).c_str());
}

} // namespace

AtomicFile::AtomicFile(const char* path)
{
    String systemPath;
    if (!path || !ToSystemPath(path, systemPath)) {
        Fail(std::string("path refused: \"") + (path ? path : "") + "\"");
        return;
    }
    m_target.assign(systemPath.data(), systemPath.size());
    const std::size_t slash = m_target.rfind('/');
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (name.empty()) {
        Fail("\"" + std::string(path) + "\" names a folder, not a file");
        return;
    }
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    RemoveLeftTemporaries(m_folder, name);
    const std::string prefix = (slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1)) + "." +
                               name + "." + std::to_string(::getpid()) + "-";
    // The process id keeps two programs apart; the attempt number, two files of one program (or
    // one left behind by a killed process that had the same id).
    constexpr int kAttempts = 100;
    int descriptor = -1;
    for (int attempt = 0; attempt < kAttempts && descriptor < 0; ++attempt) {
        const std::string candidate = prefix + std::to_string(attempt) + ".part";
        descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            Fail(SystemReason("cannot create a temporary file beside it"));
            return;
        }
    }
    if (descriptor < 0) {
        Fail("cannot create a temporary file beside it: every name is taken");
        return;
    }
    m_stream = ::fdopen(descriptor, "wb");
    if (!m_stream) {
        Fail(SystemReason("cannot open the temporary file"));
        ::close(descriptor);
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
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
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
    // The rename lives in the folder: without this sync a crash could still bring the old file back.
    const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EINVAL: a file system that cannot sync a folder, and has nothing to sync there.
    const bool synced = folder >= 0 && (::fsync(folder) == 0 || errno == EINVAL);
    if (!synced)
        Fail(SystemReason("the folder could not be synced to disk"));
    if (folder >= 0)
        ::close(folder);
    return synced;
}

bool WriteFileAtomically(const std::string& path, const std::function<void(File&)>& write, std::string& error)
{
    AtomicFile file(path.c_str());
    if (!file.HasFailed())
        write(file);
    if (file.Commit())
        return true;
    error = file.GetError();
    ReportWriteFailure(path, error);
    return false;
}

} // namespace Core
