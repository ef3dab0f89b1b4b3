#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// A file that only ever grows by whole lines, written from many connection
// threads at once.  Each line goes out in one write() on a descriptor opened
// with O_APPEND, under a lock, so lines never interleave and a reader (the tests
// poll the request log) sees each line complete as soon as appendLine returns.
class AppendFile
{
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    bool open(const std::filesystem::path &path, std::string &error);

    enum class Durability { Written, Synced };
    // Appends `line` and a newline.  With Synced the data is also on disk
    // (fsync) before the call returns.  False if any part could not be written.
    bool appendLine(std::string_view line, Durability durability = Durability::Written);

private:
    std::mutex m_mutex;
    int m_fd = -1;
};
