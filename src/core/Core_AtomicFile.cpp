#include "core/Core_AtomicFile.h"

#include "core/Core_Error.h"
#include "core/Core_Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Core {

namespace {

std::string SystemReason(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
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
