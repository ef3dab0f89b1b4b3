#include "viewer_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool whileNoViewerRuns(const std::filesystem::path &lockFile, const std::function<void()> &action)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            return false; // there, but not ours to read: a viewer may be holding it
        action();
        return true;
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        action();
    ::close(fd); // releases the lock
    return locked == 0;
}
