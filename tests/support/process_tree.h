#pragma once

// A process and its descendants, read straight from /proc (Linux): the
// program is a tree (the viewer and its web engine's helpers: Qt WebEngine's
// zygotes, renderers, GPU and utility processes, or WebKitGTK's web, network
// and GPU processes and the sandbox they run in). Shared by the desktop tests, which end and reap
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

// Whether a short name is that of a web engine's helper process, whichever
// engine the program was built with: Qt WebEngine's (QtWebEngineProcess),
// WebKitGTK's (WebKitWebProcess, WebKitNetworkProcess, WebKitGPUProcess) and
// the sandbox WebKitGTK may start them in (bwrap, xdg-dbus-proxy). The
// kernel keeps 15 characters of a name, so the long ones match by prefix.
bool isWebEngineHelper(const std::string& name);

} // namespace kestrava::proc
