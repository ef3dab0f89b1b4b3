/*
 * Tails the request log on a thread of its own. inotify reports each append, and a self-pipe tells
 * the thread to stop. Each read resumes at the last byte offset and keeps an unfinished trailing
 * line for the next read. Parsed lines are appended under the mutex and the condition variable is
 * notified, so find, waitFor and waitForQuiet see them from the caller's thread. stop, which the
 * destructor also runs, joins the thread before closing the three descriptors.
 */
#include "request_log.h"

#include "clock.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestrava::bench {

RequestLog::RequestLog(std::string file) : m_file(std::move(file)) {}

RequestLog::~RequestLog()
{
    stop();
}

bool RequestLog::start()
{
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    // The server creates the file when it starts; the suite starts the
    // server first.
    if (inotify_add_watch(m_inotify, m_file.c_str(), IN_MODIFY) < 0)
        return false;
    // Lines already in the file are read before the thread starts, so nothing written before start
    // is missed.
    readMore();
    m_thread = std::thread([this] { follow(); });
    return true;
}

void RequestLog::stop()
{
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_inotify, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void RequestLog::follow()
{
    pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        // The one-second timeout also makes the thread reread the file when no inotify event
        // arrives.
        if (poll(fds, 2, 1000) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents) {
            char events[4096];
            // The events are only drained. The file itself is the record, and the non-blocking
            // descriptor ends the loop once none are left.
            while (read(m_inotify, events, sizeof events) > 0) {
            }
        }
        readMore();
    }
}

void RequestLog::readMore()
{
    const double now = nowMs();
    const int fd = open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string fresh;
    char buffer[8192];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, m_offset)) > 0) {
        fresh.append(buffer, size_t(n));
        m_offset += n;
    }
    close(fd);
    if (fresh.empty())
        return;
    m_partial += fresh;
    std::vector<Line> parsed;
    size_t end;
    while ((end = m_partial.find('\n')) != std::string::npos) {
        std::istringstream in(m_partial.substr(0, end));
        m_partial.erase(0, end + 1);
        Line line;
        // Every line from one read shares that read's time. For example, a line with MS 12 read at
        // 1000 gets seenAt 988.
        line.appearedAt = now;
        // A line that does not parse into all four fields is dropped.
        if (in >> line.method >> line.path >> line.status >> line.ms) {
            line.seenAt = now - line.ms;
            parsed.push_back(line);
        }
    }
    if (parsed.empty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_lines.insert(m_lines.end(), parsed.begin(), parsed.end());
    }
    m_changed.notify_all();
}

size_t RequestLog::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines.size();
}

std::vector<RequestLog::Line> RequestLog::lines(size_t from) const
{
    const std::lock_guard lock(m_mutex);
    if (from >= m_lines.size())
        return {};
    return {m_lines.begin() + long(from), m_lines.end()};
}

std::optional<RequestLog::Line> RequestLog::find(const std::string& pathPattern, size_t from) const
{
    const std::regex wanted(pathPattern);
    for (const Line& line : lines(from))
        if (std::regex_search(line.path, wanted))
            return line;
    return std::nullopt;
}

std::optional<RequestLog::Line> RequestLog::waitFor(const std::string& pathPattern, size_t from, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto line = find(pathPattern, from))
            return line;
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    return find(pathPattern, from);
}

double RequestLog::waitForQuiet(int quietMs, int timeoutMs) const
{
    const double until = nowMs() + timeoutMs;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const double last = m_lines.empty() ? 0 : m_lines.back().appearedAt;
        const double now = nowMs();
        if (now - last >= quietMs || now >= until)
            return last;
        // Sleeps until the quiet span would end or the deadline comes, whichever is first. A new
        // line wakes it early, and the test is redone against that line's time.
        m_changed.wait_for(lock, std::chrono::duration<double, std::milli>(std::min(last + quietMs, until) - now));
    }
}

} // namespace kestrava::bench
