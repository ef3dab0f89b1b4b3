/*
 * Implements the X watcher on two connections, one read by the watcher thread and one used by
 * callers for XTEST input. open() must run first: it connects both, selects root substructure
 * events, checks XTEST and only then starts run(). The thread follows top-level windows, turns
 * each newly viewable one into a Mapping under the mutex, and binds it to matching watched
 * targets. For targets with a picture it keeps reading window pixels until they match. Callers
 * register with watch(), block in waitViewable()/waitPainted() on the shared condition variable,
 * and drop entries with forget().
 */
#include "x_watch.h"

#include "clock.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace kestrava::bench {

namespace {

// Owns an xcb reply, released with std::free as xcb requires; an empty pointer stands for a failed
// request.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw)
{
    // A null raw reply gives an empty Reply, which every caller tests before use.
    return Reply<T>(raw, &std::free);
}

// How closely the screen must match the picture: each colour channel within
// a small tolerance (the window system may dither nothing, but a picture
// drawn through a scaled or filtered path may differ by a step or two), on
// nearly every sampled pixel.
constexpr int kChannelTolerance = 12;
// Share of compared samples that must match: with a 100 x 100 overlap and step 2, 2500 samples are
// compared and at least 2450 must match.
constexpr double kMatchingShare = 0.98;
// Every second pixel in each direction, so a quarter of the overlap is compared.
constexpr int kSampleStep = 2;

} // namespace

XWatch::~XWatch()
{
    // The thread exists only if open() got as far as starting it; a zero byte on the pipe makes
    // run() return, and joining first keeps the pipe and connections alive while it still uses
    // them.
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
    if (m_events)
        xcb_disconnect(m_events);
    if (m_input)
        xcb_disconnect(m_input);
}

bool XWatch::open(std::string& error)
{
    // Both connections are made before any check, so on failure the destructor still disconnects
    // whichever exist.
    m_events = xcb_connect(nullptr, nullptr);
    m_input = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_events) || xcb_connection_has_error(m_input)) {
        error = "cannot connect to the X server at DISPLAY";
        return false;
    }
    // Root window of the first screen.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_events)).data->root;
    m_pidAtom = atom("_NET_WM_PID");
    m_nameAtom = atom("_NET_WM_NAME");
    m_utf8Atom = atom("UTF8_STRING");

    // SubstructureNotify on the root reports each new top-level window; the checked request makes
    // a refusal come back as an error here.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    auto check = reply(xcb_request_check(m_events,
        xcb_change_window_attributes_checked(m_events, m_root, XCB_CW_EVENT_MASK, &mask)));
    if (check) {
        error = "cannot watch the root window";
        return false;
    }
    // The version query runs on the input connection; no reply means XTEST is absent.
    auto test = reply(xcb_test_get_version_reply(m_input, xcb_test_get_version(m_input, 2, 2), nullptr));
    if (!test) {
        error = "the X server has no XTEST extension";
        return false;
    }
    // The wake pipe: byte 1 only wakes the thread, byte 0 stops it.
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    // Started last, after every field the thread reads is set.
    m_thread = std::thread([this] { run(); });
    return true;
}

xcb_atom_t XWatch::atom(const char* name)
{
    // only_if_exists is 0, so the atom is created if missing; a failed reply yields XCB_ATOM_NONE.
    auto r = reply(xcb_intern_atom_reply(m_events, xcb_intern_atom(m_events, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Targets are matched first against windows already viewable, the first matching mapping winning;
// an empty caption matches any caption. The byte written afterwards wakes the thread so a new
// picture target is polled at once.
int XWatch::watch(Target target)
{
    const std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    Watched watched{std::move(target), {}};
    // The window may already be on the screen.
    for (const Mapping& m : m_mappings)
        if (m.pid == watched.target.pid && (watched.target.caption.empty() || m.caption == watched.target.caption)) {
            watched.result.window = m.window;
            watched.result.viewableAt = m.at;
            watched.result.client = m.client;
            break;
        }
    m_watched.emplace_back(id, std::move(watched));
    const char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
    return id;
}

// An unknown or forgotten id yields a default Result, with both times at -1.
XWatch::Result XWatch::result(int id) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& [i, w] : m_watched)
        if (i == id)
            return w.result;
    return {};
}

void XWatch::forget(int id)
{
    const std::lock_guard lock(m_mutex);
    // Waits on a forgotten id then time out and return false.
    std::erase_if(m_watched, [id](const auto& entry) { return entry.first == id; });
}

bool XWatch::waitViewable(int id, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Returns false on timeout or for an unknown id; the predicate is rechecked on every notify.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& [i, w] : m_watched)
            if (i == id)
                return w.result.viewableAt >= 0;
        return false;
    });
}

bool XWatch::waitPainted(int id, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // paintedAt is set only for targets with a picture, so without one this always waits out
        // the full timeout.
        for (const auto& [i, w] : m_watched)
            if (i == id)
                return w.result.paintedAt >= 0;
        return false;
    });
}

void XWatch::movePointer(QPoint screen)
{
    // Absolute motion on the root; the GetInputFocus round trip returns only after the server has
    // handled the motion.
    xcb_test_fake_input(m_input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(screen.x()), int16_t(screen.y()), 0);
    std::free(xcb_get_input_focus_reply(m_input, xcb_get_input_focus(m_input), nullptr));
}

double XWatch::click(QPoint screen, int restMs)
{
    movePointer(screen);
    usleep(useconds_t(restMs) * 1000);
    // Button 1 pressed and released wherever the pointer is now; the time is taken after both are
    // queued, just before the flush sends them.
    xcb_test_fake_input(m_input, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_input, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const double at = nowMs();
    xcb_flush(m_input);
    std::free(xcb_get_input_focus_reply(m_input, xcb_get_input_focus(m_input), nullptr));
    return at;
}

double XWatch::doubleClick(QPoint screen, int restMs)
{
    click(screen, restMs);
    // The second click's 60 ms rest sets the gap between the two clicks.
    return click(screen, 60);
}

// ------------------------------------------------------------ watcher thread

void XWatch::run()
{
    // Watches the X connection and the wake pipe's read end. Queued events are drained first, each
    // stamped with the time it is handled.
    pollfd fds[2] = {{xcb_get_file_descriptor(m_events), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_events)) {
            handle(event, nowMs());
            std::free(event);
        }
        // On a broken connection the thread ends and later waits simply time out.
        if (xcb_connection_has_error(m_events))
            return;
        // While a window waits for its picture the thread polls the screen;
        // otherwise it sleeps until the X server or the caller has news.
        const bool polling = pollPictures();
        // Timeout 0 while pictures are pending, otherwise up to one second; a failed poll just
        // goes round again.
        if (poll(fds, 2, polling ? 0 : 1000) < 0)
            continue;
        if (fds[1].revents) {
            char buffer[64];
            const ssize_t n = read(m_wake[0], buffer, sizeof buffer);
            // Any zero byte in the batch stops the thread; ones only wake it.
            if (n > 0 && std::find(buffer, buffer + n, 0) != buffer + n)
                return;
        }
        if (polling)
            usleep(500);
    }
}

void XWatch::handle(xcb_generic_event_t* event, double at)
{
    // Masking 0x80 clears the flag the server sets on sent events.
    switch (event->response_type & ~0x80) {
    case XCB_CREATE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
        // Only top-level, non-override-redirect windows are followed; StructureNotify on each
        // brings their unmap and destroy events.
        if (e->parent != m_root || e->override_redirect)
            return;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_events, e->window, XCB_CW_EVENT_MASK, &mask);
        m_windows.emplace_back(e->window, false);
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        // Mappings already recorded stay in m_mappings after the window is gone.
        std::erase_if(m_windows, [&](const auto& w) { return w.first == e->window; });
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        for (auto& w : m_windows)
            if (w.first == e->window)
                w.second = false;
        return;
    }
    case XCB_MAP_NOTIFY:
        // A map event is not matched to a window here; all windows not yet viewable are queried
        // again.
        checkViewable(at);
        return;
    default:
        return;
    }
}

// A client is viewable once both it and the frame the window manager put it
// in are mapped; which of the two comes last is the window manager's affair,
// so every map is a reason to look again.
void XWatch::checkViewable(double at)
{
    for (auto& [window, viewable] : m_windows) {
        if (viewable)
            continue;
        auto attributes = reply(xcb_get_window_attributes_reply(m_events, xcb_get_window_attributes(m_events, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // Marked even for windows without a pid, so frames are not queried again on later maps.
        viewable = true;
        const Mapping mapping{window, windowPid(window), windowCaption(window), at, clientRect(window)};
        if (mapping.pid <= 0)
            continue; // a window manager's frame
        bind(mapping);
    }
}

void XWatch::bind(const Mapping& mapping)
{
    {
        const std::lock_guard lock(m_mutex);
        // Kept for watch() calls that come after the window appeared. Every matching target still
        // without a time takes this mapping, so several targets can share one window.
        m_mappings.push_back(mapping);
        for (auto& [id, w] : m_watched) {
            if (w.result.viewableAt >= 0 || w.target.pid != mapping.pid)
                continue;
            if (!w.target.caption.empty() && w.target.caption != mapping.caption)
                continue;
            w.result.window = mapping.window;
            w.result.viewableAt = mapping.at;
            w.result.client = mapping.client;
        }
    }
    // Notified after the lock is released.
    m_changed.notify_all();
}

bool XWatch::pollPictures()
{
    // Pending targets are collected under the lock so the GetImage round trips run without holding
    // it. An entry forgotten meanwhile is simply not found on write-back. True while any picture
    // is awaited, which makes run() poll without sleeping.
    std::vector<std::pair<int, Watched>> pending;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [id, w] : m_watched)
            if (w.result.viewableAt >= 0 && w.result.paintedAt < 0 && !w.target.picture.isNull())
                pending.emplace_back(id, w);
    }
    for (const auto& [id, w] : pending) {
        if (!showsPicture(w.result.window, w.result.client, w.target))
            continue;
        const double at = nowMs();
        {
            const std::lock_guard lock(m_mutex);
            for (auto& [i, watched] : m_watched)
                if (i == id)
                    watched.result.paintedAt = at;
        }
        m_changed.notify_all();
    }
    return !pending.empty();
}

bool XWatch::showsPicture(xcb_window_t window, const QRect& client, const Target& target)
{
    const QImage& picture = target.picture;
    // Only the top-left overlap of picture and window is compared, in window coordinates; ignore
    // rectangles use the same coordinates.
    const int width = std::min(picture.width(), client.width());
    const int height = std::min(picture.height(), client.height());
    if (width <= 0 || height <= 0)
        return false;
    auto image = reply(xcb_get_image_reply(m_events,
        xcb_get_image(m_events, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr));
    // Four bytes per pixel are assumed, red in bits 16 to 23.
    if (!image || image->depth < 24 || xcb_get_image_data_length(image.get()) < width * height * 4)
        return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    int compared = 0;
    int matching = 0;
    for (int y = 0; y < height; y += kSampleStep) {
        for (int x = 0; x < width; x += kSampleStep) {
            const QPoint p(x, y);
            if (std::any_of(target.ignore.begin(), target.ignore.end(), [&](const QRect& r) { return r.contains(p); }))
                continue;
            const QRgb want = picture.pixel(x, y);
            const uint32_t have = pixels[y * width + x];
            ++compared;
            // Example: wanted red 200 against 190 on screen differs by 10, within 12, so that
            // channel matches.
            matching += std::abs(qRed(want) - int((have >> 16) & 0xff)) <= kChannelTolerance
                && std::abs(qGreen(want) - int((have >> 8) & 0xff)) <= kChannelTolerance
                && std::abs(qBlue(want) - int(have & 0xff)) <= kChannelTolerance;
        }
    }
    return compared > 0 && matching >= kMatchingShare * compared;
}

pid_t XWatch::windowPid(xcb_window_t window)
{
    auto r = reply(xcb_get_property_reply(m_events,
        xcb_get_property(m_events, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A missing _NET_WM_PID gives 0, which checkViewable treats as a window manager's frame.
    if (!r || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    return pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(r.get())));
}

std::string XWatch::windowCaption(xcb_window_t window)
{
    auto r = reply(xcb_get_property_reply(m_events,
        xcb_get_property(m_events, 0, window, m_nameAtom, m_utf8Atom, 0, 256), nullptr));
    if (!r)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())), size_t(xcb_get_property_value_length(r.get())));
}

QRect XWatch::clientRect(xcb_window_t window)
{
    auto geometry = reply(xcb_get_geometry_reply(m_events, xcb_get_geometry(m_events, window), nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(m_events,
        xcb_translate_coordinates(m_events, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    // Position in root coordinates, size without the border; on failure the empty rectangle makes
    // showsPicture return false.
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

} // namespace kestrava::bench
