#!/usr/bin/python3
"""The built program as a screen reader meets it, over AT-SPI.

Runs PROGRAM with Qt's AT-SPI bridge switched on and reads its accessibility
tree from the desktop, as Orca would: the main window's picture buttons are
push buttons with names and a Press action, the labels are static text, the
channel list holds the 26 channels. The pages are read as a screen reader
meets them: a click into the landing page or into a field of the fault
report's form is announced as focus on the page or the field itself, and
from there the page's document is reached with its heading, links, labelled
fields and button. Then it presses buttons through AT-SPI alone and sees
what follows: the toolbar and the list slide away, the tool windows open,
the window is minimised, the exit button ends the program.

Needs an X display, a D-Bus session bus (dbus-run-session), the demo site on
the program's port and the Debian packages at-spi2-core and python3-pyatspi;
run_a11y_tree sets all that up.

    a11y_tree.py PROGRAM
"""

import os
import re
import subprocess
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:  # pragma: no cover - a set-up fault, said plainly
    sys.exit(f"a11y_tree: {error}; install the Debian packages python3-pyatspi and at-spi2-core")

MAIN_CAPTION = "Kestrava"
BUTTONS = ["退出", "最小化", "关于", "帮助", "Bug报告", "显示或隐藏频道列表", "隐藏工具栏", "显示工具栏"]
CHANNEL_COUNT = 26
# Generous bounds: the splash alone takes four seconds, the web engine starts beside it.
START_SECONDS = 90
REACTION_SECONDS = 20
# Web pages have trees of their own; none of what is checked lies inside one.
SKIPPED_ROLES = {"document web", "document frame", "internal frame", "embedded"}

passed = 0
failures = []


def check(condition, what):
    global passed
    if condition:
        passed += 1
        print(f"ok - {what}")
    else:
        failures.append(what)
        print(f"FAILED - {what}")
    return condition


def pump():
    """Lets libatspi handle the events it has been sent, so that its cache
    follows windows coming and going."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, timeout=REACTION_SECONDS):
    """Polls `what` until it gives something true or the time runs out."""
    end = time.monotonic() + timeout
    while True:
        pump()
        try:
            result = what()
        except Exception:  # an object that went away while it was read
            result = None
        if result or time.monotonic() > end:
            return result
        time.sleep(0.1)


def fresh_children(accessible):
    accessible.clear_cache()
    return [child for child in accessible if child is not None]


def application(process):
    for app in fresh_children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.get_process_id() == process.pid:
                return app
        except Exception:
            continue
    return None


def window(process, caption):
    app = application(process)
    if app is None:
        return None
    for child in fresh_children(app):
        if child.name == caption:
            return child
    return None


def walk(accessible, depth=0):
    """Every object below `accessible`, web pages left out."""
    if depth > 8:
        return
    for child in accessible:
        if child is None:
            continue
        yield child
        if child.getRoleName() not in SKIPPED_ROLES:
            yield from walk(child, depth + 1)


def find(root, name, role=None):
    for accessible in walk(root):
        if accessible.name == name and (role is None or accessible.getRoleName() == role):
            return accessible
    return None


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return action.doAction(i)
    return False


def left_edge(accessible):
    return accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def minimised(caption):
    """The window manager's view: _NET_WM_STATE_HIDDEN on the window."""
    ids = subprocess.run(["xdotool", "search", "--name", f"^{caption}$"], capture_output=True, text=True).stdout.split()
    for window_id in ids:
        state = subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        if "_NET_WM_STATE_HIDDEN" in state:
            return True
    return False


def check_tree(main):
    for name in BUTTONS:
        button = find(main, name)
        if check(button is not None, f"a control named {name}"):
            check(button.getRoleName() == "push button", f"{name} is a push button (is {button.getRoleName()})")
            actions = button.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            check("Press" in names, f"{name} offers Press (offers {names})")

    channel_list = find(main, "频道列表", "list")
    if check(channel_list is not None, "a list named 频道列表"):
        items = [child for child in channel_list if child is not None]
        check(len(items) == CHANNEL_COUNT, f"the list holds {CHANNEL_COUNT} items (holds {len(items)})")
        check(all(item.getRoleName() == "list item" for item in items), "every entry is a list item")
        names = [item.name for item in items]
        check(all(names), f"every entry is named: {names[:3]}...")
        # The seventh row is the catalogue's well-known example.
        check(len(names) > 6 and names[6] == "NASA TV", "the seventh entry is NASA TV")

    edition = find(main, "正式版")
    if check(edition is not None, "the edition label 正式版"):
        check(edition.getRoleName() == "label", f"正式版 is static text (is {edition.getRoleName()})")


class FocusWatch:
    """What gains the focus, as the desktop tells a screen reader."""

    def __init__(self):
        self.focused = []
        pyatspi.Registry.registerEventListener(self._event, "object:state-changed:focused", "focus:")

    def _event(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.focused.append(event.source)

    def seen(self):
        return [(role(accessible), getattr(accessible, "name", None)) for accessible in self.focused]

    def first(self, test):
        for accessible in self.focused:
            try:
                if test(accessible):
                    return accessible
            except Exception:  # an object that went away
                continue
        return None


def role(accessible):
    try:
        return accessible.getRoleName()
    except Exception:
        return None


def document_of(accessible):
    while accessible is not None and role(accessible) not in ("document web", "document frame"):
        accessible = accessible.parent
    return accessible


def everything_in(accessible, depth=0):
    if depth > 12:
        return
    for child in accessible:
        if child is not None:
            yield child
            yield from everything_in(child, depth + 1)


def window_id(caption):
    """The window the window manager manages with exactly that caption
    (xdotool's search ignores case, and the page's own GTK window inside the
    main window is named after the program)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"],
                         capture_output=True, text=True).stdout.split()
    for window_id_ in ids:
        name = subprocess.run(["xdotool", "getwindowname", window_id_], capture_output=True, text=True).stdout.strip()
        state = subprocess.run(["xprop", "-id", window_id_, "WM_STATE"], capture_output=True, text=True).stdout
        if name == caption and "Normal" in state:
            return window_id_
    return None


def click_in_window(caption, x, y):
    """A real click through X at (x, y) from where xdotool places the
    window, as the probes that found these points measured it."""
    window_id_ = window_id(caption)
    if window_id_ is None:
        return False
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window_id_], capture_output=True, text=True).stdout
    position = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
    if not position:
        return False
    subprocess.run(["xdotool", "mousemove", str(int(position.group(1)) + x), str(int(position.group(2)) + y), "click", "1"])
    return True


def check_pages(process, main, watch):
    # The landing page in the main view, as a keyboard user moves into it:
    # a click on its introduction (text, no link; the page view lies from
    # 173 to 582 pixels across and 32 to 305 down), then Tab to its links.
    landing = None
    click_in_window(MAIN_CAPTION, 400, 175)
    for _ in range(6):
        time.sleep(0.5)
        watch.focused.clear()
        subprocess.run(["xdotool", "key", "Tab"])
        landing = wait_for(lambda: watch.first(lambda a: role(a) == "link" and document_of(a) is not None), 3)
        if landing:
            break
    if check(landing is not None, f"Tab in the landing page is announced as focus on a link of the page (focused: {watch.seen()})"):
        document = document_of(landing)
        check(document.name.startswith("Kestrava 网络电视"), f"the landing page's document is named by its title ({document.name!r})")
        inside = list(everything_in(document))
        links = [a.name for a in inside if role(a) == "link"]
        check("故障报告 Report a fault" in links, f"the landing page's links are there ({links[:4]}...)")
        check(any(role(a) == "heading" and a.name.startswith("全部频道") for a in inside), "the landing page's heading is there")

    # The fault report's form, opened with the mouse: a click into a field
    # is announced as focus on the field itself. The field lies 270 pixels
    # across and 29 down in the window, the description below it; should
    # the first click come before the page's accessible objects, the focus
    # moves to the description and back.
    click_in_window(MAIN_CAPTION, 530, 328)
    if not check(wait_for(lambda: window_id("Bug报告~Kestrava")), "the fault report window opens on a click"):
        return
    field = None
    for _ in range(4):
        time.sleep(1)
        watch.focused.clear()
        click_in_window("Bug报告~Kestrava", 270, 29)
        field = wait_for(lambda: watch.first(lambda a: role(a) == "entry" and a.name.startswith("电视频道号")), 3)
        if field:
            break
        click_in_window("Bug报告~Kestrava", 270, 70)
    if check(field is not None, f"a click into the form's first field is announced as focus on that field (focused: {watch.seen()})"):
        document = document_of(field)
        if check(document is not None, "the field's document is reached from it"):
            check(document.name.startswith("故障报告"), f"the form's document is named by its title ({document.name!r})")
            inside = list(everything_in(document))
            entries = [a.name for a in inside if role(a) == "entry"]
            check(len(entries) == 3 and all(entries), f"the form's three fields are named by their labels ({entries})")
            buttons = [a.name for a in inside if role(a) == "push button"]
            check(any(name.startswith("提交报告") for name in buttons), f"the form's button is there ({buttons})")


def check_presses(process, main):
    hide_toolbar = find(main, "隐藏工具栏")
    show_toolbar = find(main, "显示工具栏")
    about_button = find(main, "关于")
    if hide_toolbar and show_toolbar and about_button:
        check(not showing(show_toolbar), "the show-toolbar arrow is hidden at first")
        about_left = left_edge(about_button)
        press(hide_toolbar)
        check(wait_for(lambda: showing(show_toolbar) and not showing(hide_toolbar)),
              "pressing 隐藏工具栏 hides the toolbar and shows the other arrow")
        check(left_edge(about_button) > about_left, "the toolbar has slid to the right")
        press(show_toolbar)
        check(wait_for(lambda: showing(hide_toolbar) and not showing(show_toolbar)),
              "pressing 显示工具栏 brings the toolbar back")

    handle = find(main, "显示或隐藏频道列表")
    channel_list = find(main, "频道列表", "list")
    if handle and channel_list:
        list_left = left_edge(channel_list)
        press(handle)
        check(wait_for(lambda: left_edge(channel_list) < list_left - 100),
              "pressing 显示或隐藏频道列表 slides the channel list away")

    for name, caption in [("关于", "关于Kestrava"), ("帮助", "使用帮助/Help"), ("Bug报告", "Bug报告~Kestrava")]:
        button = find(main, name)
        if button:
            press(button)
            check(wait_for(lambda: window(process, caption)), f"pressing {name} opens the window {caption}")

    minimise = find(main, "最小化")
    if minimise:
        press(minimise)
        check(wait_for(lambda: minimised(MAIN_CAPTION)), "pressing 最小化 minimises the main window")

    exit_button = find(main, "退出")
    if exit_button:
        press(exit_button)
        try:
            status = process.wait(timeout=REACTION_SECONDS)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"pressing 退出 ends the program (exit status {status})")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    # Listening, then reaching the registry, starts the accessibility bus in
    # this session.
    watch = FocusWatch()
    pyatspi.Registry.getDesktop(0)
    log = open(os.environ.get("KESTRAVA_A11Y_LOG", os.devnull), "w")
    process = subprocess.Popen([sys.argv[1]], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        main_window = wait_for(lambda: window(process, MAIN_CAPTION), START_SECONDS)
        if check(main_window is not None, f"the main window {MAIN_CAPTION} is on the accessibility bus"):
            check(main_window.getRoleName() == "frame", f"the main window is a frame (is {main_window.getRoleName()})")
            check_tree(main_window)
            check_pages(process, main_window, watch)
            check_presses(process, main_window)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    print(f"{passed} passed, {len(failures)} failed")
    for failure in failures:
        print(f"  failed: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
