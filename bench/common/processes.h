#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A process and its descendants, read straight from /proc: the program is a
// tree (the viewer, the web engine's zygotes, renderers, GPU and utility
// processes), and what it weighs or burns is the sum over that tree.
namespace kestrava::bench::processes {

// The process and all its descendants alive now, parents before children.
std::vector<pid_t> tree(pid_t root);
// The same, without the subtrees of processes whose short name is `skip`
// (the in-process runs leave out the demo site's server they started).
std::vector<pid_t> tree(pid_t root, const std::string& skip);

// Alive and not a zombie: a zombie has let go of all it held.
bool isAlive(pid_t pid);
std::string name(pid_t pid);
// What the process is for: its short name, and for a web-engine helper the
// kind it was started as (--type=renderer, zygote, gpu-process, utility).
std::string role(pid_t pid);

// Proportional set size from /proc/PID/smaps_rollup, KiB; 0 if gone.
double pssKiB(pid_t pid);
double pssMiB(const std::vector<pid_t>& pids);
// Unique set size (the private pages, Private_Clean + Private_Dirty), MiB.
// Unlike PSS it does not move when another program on the machine maps the
// same libraries, so it tells a real change from a neighbour's.
double ussMiB(const std::vector<pid_t>& pids);

// CPU time used so far by every thread of the process, in milliseconds, from
// the scheduler's nanosecond counters (/proc/PID/task/*/schedstat).
double cpuMs(pid_t pid);
double cpuMs(const std::vector<pid_t>& pids);

} // namespace kestrava::bench::processes
