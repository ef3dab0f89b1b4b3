#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace kestrava::bench {

// Watches the X server for the moment a program's window is on the screen.
// A thread of its own selects SubstructureNotify on the root window, follows
// every top-level window created there, and notes the moment one becomes
// viewable (the window manager has mapped it and its frame); the window's
// process and caption are read from _NET_WM_PID and _NET_WM_NAME. For a
// window that must show a picture, the thread then reads the window's pixels
// back (GetImage) about every half millisecond until they show it.
class XWatch {
public:
    struct Target {
        pid_t pid = 0;
        std::string caption;
        QImage picture;          // empty: only the mapping is timed
        std::vector<QRect> ignore; // parts of the window not compared
    };
    struct Result {
        xcb_window_t window = 0;
        double viewableAt = -1; // nowMs(), -1 until it happened
        double paintedAt = -1;
        QRect client;           // root coordinates, when it became viewable
    };

    XWatch() = default;
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    // Connects to $DISPLAY and starts the thread.
    bool open(std::string& error);

    int watch(Target target);
    Result result(int id) const;
    void forget(int id);
    // Block until the target's window is viewable / shows its picture.
    bool waitViewable(int id, int timeoutMs) const;
    bool waitPainted(int id, int timeoutMs) const;

    // A left click at a point of the screen, as real input (XTEST): the
    // pointer moves there, rests a moment, and the button goes down and up.
    // Returns the moment the press and release were sent.
    double click(QPoint screen, int restMs = 150);
    // A double-click there: two such clicks 60 ms apart. Returns the moment
    // the second was sent.
    double doubleClick(QPoint screen, int restMs = 150);
    // Parks the pointer out of the way.
    void movePointer(QPoint screen);

private:
    struct Watched {
        Target target;
        Result result;
    };
    struct Mapping {
        xcb_window_t window;
        pid_t pid;
        std::string caption;
        double at;
        QRect client;
    };

    void run();
    void handle(xcb_generic_event_t* event, double at);
    void checkViewable(double at);
    void bind(const Mapping& mapping);
    bool pollPictures();
    bool showsPicture(xcb_window_t window, const QRect& client, const Target& target);
    xcb_atom_t atom(const char* name);
    pid_t windowPid(xcb_window_t window);
    std::string windowCaption(xcb_window_t window);
    QRect clientRect(xcb_window_t window);

    xcb_connection_t* m_events = nullptr; // the watcher thread's
    xcb_connection_t* m_input = nullptr;  // the caller's (input)
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_nameAtom = 0;
    xcb_atom_t m_utf8Atom = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    // Thread-only: top-level windows followed, and whether each is viewable.
    std::vector<std::pair<xcb_window_t, bool>> m_windows;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Mapping> m_mappings; // every window that became viewable
    std::vector<std::pair<int, Watched>> m_watched;
    int m_nextId = 1;
};

} // namespace kestrava::bench
