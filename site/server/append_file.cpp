/*
 * Holds one descriptor opened for appending, which the destructor closes; appendLine builds the
 * line and its newline in a buffer before locking, then writes it.
 */
#include "append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

AppendFile::~AppendFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AppendFile::open(const std::filesystem::path &path, std::string &error)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool AppendFile::appendLine(std::string_view line, Durability durability)
{
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');

    // The lock covers the whole loop, so what remains after a short write goes out before any
    // other thread's line.
    const std::lock_guard lock(m_mutex);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::write(m_fd, buffer.data() + done, buffer.size() - done);
        // A write cut short by a signal is retried; any other error, or zero bytes written, makes
        // the call return false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    if (durability == Durability::Synced && ::fsync(m_fd) != 0)
        return false;
    return true;
}
