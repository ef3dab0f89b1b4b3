#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kestrava::bench {

// Follows the demo site's request log ("METHOD PATH STATUS MS", one line per
// answered request) from a thread of its own and stamps every line with the
// moment it appeared (inotify wakes the thread as the server appends). The
// server writes a line once its answer is out and MS is how long it took
// from reading the request, so `seenAt` = appeared - MS is when the server
// had the request in hand.
class RequestLog {
public:
    struct Line {
        double appearedAt = 0; // nowMs()
        double seenAt = 0;
        std::string method;
        std::string path;
        int status = 0;
        double ms = 0;
    };

    explicit RequestLog(std::string file);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool start();
    void stop();

    size_t size() const;
    std::vector<Line> lines(size_t from = 0) const;
    // The first line from index `from` on whose path matches (std::regex,
    // searched, not anchored), if there is one yet.
    std::optional<Line> find(const std::string& pathPattern, size_t from = 0) const;
    // Blocks until such a line is there or the time is up. Only for callers
    // with no event loop to keep running.
    std::optional<Line> waitFor(const std::string& pathPattern, size_t from, int timeoutMs) const;
    // Blocks until no line has appeared for `quietMs` (or `timeoutMs` has
    // passed); returns when the last line appeared.
    double waitForQuiet(int quietMs, int timeoutMs) const;

private:
    void follow();
    void readMore();

    std::string m_file;
    std::thread m_thread;
    int m_inotify = -1;
    int m_wake[2] = {-1, -1};
    long long m_offset = 0;
    std::string m_partial;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Line> m_lines;
};

} // namespace kestrava::bench
