/*
 * Reads a process tree's members, names, memory and CPU time from /proc. Tree walking and liveness
 * are passed to the proc helpers, and per-process figures are summed over a list of pids. Memory
 * comes from smaps_rollup fields added line by line, and CPU time from each thread's schedstat run
 * time. Every figure is read fresh on each call, and nothing is kept between calls.
 */
#include "processes.h"

#include "process_tree.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace kestrava::bench::processes {

std::vector<pid_t> tree(pid_t root, const std::string& skip)
{
    return proc::tree(root, {.zombies = false, .skip = skip});
}

std::vector<pid_t> tree(pid_t root)
{
    return proc::tree(root);
}

bool isAlive(pid_t pid)
{
    return proc::isAlive(pid);
}

std::string name(pid_t pid)
{
    return proc::name(pid);
}

std::string role(pid_t pid)
{
    // cmdline holds the arguments separated by NUL bytes. The first one starting with --type=
    // gives the helper's kind, so --type=renderer yields "NAME renderer".
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    while (std::getline(in, argument, '\0'))
        if (argument.rfind("--type=", 0) == 0)
            return name(pid) + " " + argument.substr(7);
    return name(pid);
}

namespace {

// The sum of the named fields of /proc/PID/smaps_rollup, KiB.
double rollupKiB(pid_t pid, std::initializer_list<std::string_view> fields)
{
    // A process that is gone leaves the stream unopened, so the loop reads nothing and the sum is
    // 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double total = 0;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view key(line.data(), colon);
        if (std::find(fields.begin(), fields.end(), key) == fields.end())
            continue;
        double value = 0;
        // Only the number after the colon is read. The trailing unit word (kB) is left unparsed,
        // and a line with no number adds 0.
        std::istringstream(line.substr(colon + 1)) >> value;
        total += value;
    }
    return total;
}

} // namespace

double pssKiB(pid_t pid)
{
    return rollupKiB(pid, {"Pss"});
}

double ussMiB(const std::vector<pid_t>& pids)
{
    double kib = 0;
    for (pid_t pid : pids)
        kib += rollupKiB(pid, {"Private_Clean", "Private_Dirty"});
    return kib / 1024.0;
}

double pssMiB(const std::vector<pid_t>& pids)
{
    double kib = 0;
    for (pid_t pid : pids)
        kib += pssKiB(pid);
    return kib / 1024.0;
}

double cpuMs(pid_t pid)
{
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (pid_t tid : proc::numberedEntries(tasks)) {
        std::ifstream in(tasks + "/" + std::to_string(tid) + "/schedstat");
        double runNs = 0;
        // The first number in schedstat is the thread's time on the CPU in nanoseconds. A thread
        // that ends between listing and opening adds nothing.
        if (in >> runNs)
            ns += runNs;
    }
    return ns / 1e6;
}

double cpuMs(const std::vector<pid_t>& pids)
{
    double ms = 0;
    for (pid_t pid : pids)
        ms += cpuMs(pid);
    return ms;
}

} // namespace kestrava::bench::processes
