/*
 * Reads /proc for each process's state, parent and short name, then walks the parent links from a
 * root, breadth first, to collect its descendants. Each call reads /proc afresh, so a process may
 * vanish between being listed and being read.
 */
#include "process_tree.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

namespace kestrava::proc {

namespace {

struct Entry {
    pid_t ppid = 0;
    char state = '?';
    std::string name;
};

// /proc/PID/stat: "pid (comm) state ppid ...". The name may hold spaces and
// parentheses, so it is everything between the first '(' and the last ')'.
bool readStat(pid_t pid, Entry& entry)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    // There must be room after ')' for a space, the state letter and a further field.
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > line.size())
        return false;
    entry.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    // bool(rest) is false when the parent id cannot be read.
    rest >> entry.state >> entry.ppid;
    return bool(rest);
}

} // namespace

std::vector<pid_t> numberedEntries(const std::string& dir)
{
    std::vector<pid_t> ids;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            const long id = std::strtol(e->d_name, &end, 10);
            // Entries such as "self" or "." fail because strtol stops before the end; "0" is
            // rejected.
            if (end && *end == '\0' && id > 0)
                ids.push_back(pid_t(id));
        }
        closedir(d);
    }
    return ids;
}

std::vector<pid_t> tree(pid_t root, const TreeOptions& options)
{
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, Entry> entries;
    for (pid_t pid : numberedEntries("/proc")) {
        Entry entry;
        // A process whose stat cannot be read is left out, as if it had gone.
        if (readStat(pid, entry) && (options.zombies || entry.state != 'Z')) {
            children.emplace(entry.ppid, pid);
            entries.emplace(pid, entry);
        }
    }
    std::vector<pid_t> result;
    // A missing root, or a zombie root when zombies are not counted, gives an empty list.
    if (!entries.count(root))
        return result;
    result.push_back(root);
    // Indexing rather than iterators, because result grows during the loop. A skipped process is
    // never pushed, so its subtree is never visited; the root itself is never tested against skip.
    for (size_t i = 0; i < result.size(); ++i) {
        auto [from, to] = children.equal_range(result[i]);
        for (auto it = from; it != to; ++it)
            if (options.skip.empty() || entries[it->second].name != options.skip)
                result.push_back(it->second);
    }
    return result;
}

bool isAlive(pid_t pid)
{
    Entry entry;
    // 'X' is a dead process, not yet gone from /proc.
    return readStat(pid, entry) && entry.state != 'Z' && entry.state != 'X';
}

std::string name(pid_t pid)
{
    Entry entry;
    return readStat(pid, entry) ? entry.name : std::string();
}

bool isWebEngineHelper(const std::string& name)
{
    // The kernel truncates names to 15 characters, so "WebKitWebProces" is the whole stored name
    // of WebKitWebProcess.
    return name.starts_with("QtWebEngine") || name.starts_with("WebKitWebProces")
        || name.starts_with("WebKitNetworkPr") || name.starts_with("WebKitGPUProces") || name == "bwrap"
        || name == "xdg-dbus-proxy";
}

} // namespace kestrava::proc
