#pragma once

// A process and its descendants, read straight from /proc (Linux): the
// program is a tree (the viewer, the web engine's zygotes, renderers, GPU
// and utility processes). Shared by the desktop tests, which end and reap
// what the program leaves, and the benchmarks, which weigh the tree.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrava::proc {

struct TreeOptions {
    // Count zombies too: a test that reaps the helpers handed to it needs
    // them; what a zombie weighs is nothing.
    bool zombies = false;
    // Leave out the subtrees of processes with this short name (empty: none).
    std::string skip = {};
};

// The process and its descendants now, parents before children; empty if
// the process is not there (or is a zombie and zombies are not counted).
std::vector<pid_t> tree(pid_t root, const TreeOptions& options = {});

// The entries of a /proc folder that are numbers: the processes in /proc,
// the threads in /proc/PID/task.
std::vector<pid_t> numberedEntries(const std::string& dir);

// Alive and not a zombie: a zombie has let go of all it held.
bool isAlive(pid_t pid);
// The short name the kernel keeps (as /proc/PID/comm), empty if it is gone.
std::string name(pid_t pid);

} // namespace kestrava::proc
