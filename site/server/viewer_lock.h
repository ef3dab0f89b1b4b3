#pragma once

#include <filesystem>
#include <functional>

// The lock file a running viewer holds a shared lock on (flock) for as long as
// it runs.  When no process holds a lock on `lockFile` (a missing file counts
// as free), runs `action` while holding the lock exclusively, so that no viewer
// can take it in between, releases it and returns true.  Otherwise returns
// false at once without running `action`.
bool whileNoViewerRuns(const std::filesystem::path &lockFile, const std::function<void()> &action);
