// A named pipe put where a file belongs, for the tests that it is refused before it is opened.
//
// Opening a named pipe for reading waits for a writer. So that a program that does open it fails
// those tests instead of hanging them, a thread of the pipe's keeps opening it for writing and
// closing it again: every open for reading finds a writer and then reads an empty file.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

class NamedPipe {
public:
    explicit NamedPipe(std::string path) : m_path(std::move(path))
    {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        if (!m_made)
            return;
        m_writer = std::thread([this] {
            while (!m_stop.load()) {
                const int end = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
                if (end >= 0)
                    ::close(end);
            }
        });
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    ~NamedPipe()
    {
        if (m_writer.joinable()) {
            m_stop = true;
            // While a reader holds the pipe, the writer's opens go through, the last one included.
            const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_writer.join();
            if (reader >= 0)
                ::close(reader);
        }
        if (m_made)
            ::unlink(m_path.c_str());
    }

    bool IsMade() const { return m_made; }

private:
    std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

} // namespace TestSupport
