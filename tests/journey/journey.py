#!/usr/bin/python3
"""Walks the running studio as a user would, from outside the process.

It finds the studio over the accessibility bus and works it by keyboard
alone, with the bus's generated key presses (Tab, Enter, Escape, F10 and the
arrows; never the pointer), reading on the bus what has the focus and the
controls' states (sensitive, focused, editable, checked). After every key
exactly one object holds the focus, and it has a name; on every screen each
focusable control must have a name.
After each step, once the state its name says shows, the journey's grabber
writes NN-<step>.png. The fixture (journey_fixture.cpp)
starts it with the studio's pid and the fakes' record files in its
environment; any failure prints the studio's accessible tree.
"""

import ctypes
import os
import subprocess
import sys
import time
import traceback

from dogtail.config import config

# Every search below runs inside its own bounded wait, so dogtail's own
# retries stay short; its log goes to our output only. The waits are
# generous: on a busy machine each step of a search over the bus is slow.
config.searchCutoffCount = 2
config.searchBackoffDuration = 0.2
config.defaultDelay = 0.2
config.actionDelay = 0.3
config.typingDelay = 0.05
config.logDebugToFile = False

import pyatspi  # noqa: E402
from dogtail import predicate, rawinput, tree  # noqa: E402  (after the configuration)

SHOTS = os.environ["JOURNEY_SHOTS"]
GRAB = os.environ["JOURNEY_GRAB"]
NAME = os.environ["JOURNEY_NAME"]
PUB_RECORD = os.environ["JOURNEY_PUB_RECORD"]
RUNNER_RECORD = os.environ["JOURNEY_RUNNER_RECORD"]
PAGE_RECORD = os.environ["JOURNEY_PAGE_RECORD"]
# The fake brevix cloud launch writes the answer to its question here, and
# whether it ran on a terminal.
PUBLISH_RECORD = os.environ["JOURNEY_PUBLISH_RECORD"]
# The fake pub get holds until this file exists, so the project stays
# fetching until that has been shot.
FETCH_RELEASE = os.environ["JOURNEY_FETCH_RELEASE"]
# The fake runner holds the app's launch until this file exists, so the
# project stays launching until the server log has been shot.
APP_RELEASE = os.environ["JOURNEY_APP_RELEASE"]
STUDIO_PID = int(os.environ["JOURNEY_STUDIO_PID"])
MARKER = next(f"{k}={v}" for k, v in os.environ.items() if k == "TARNWICK_JOURNEY_RUN")

# The bounds of the waits, for a busy two-core machine where the studio
# answers the bus slowly: BOUND for a step within a screen, SLOW for what
# waits on the studio's start, the project's start or a new screen.
BOUND = 90.0
SLOW = 180.0

MENU_TITLES = ("File", "View", "Server", "Logs", "Help")

# Statuses that end a start instead of leading on to a running server.
FAILED_STATUSES = {"Stopped", "Failed", "Build failed", "Database error"}

shot_number = 0
app = None


class JourneyError(Exception):
    pass


START = time.monotonic()
current_step = "before the first step"


def log(text):
    print(f"journey: {time.monotonic() - START:6.1f} s: {text}", flush=True)


def step(name):
    """Names the part of the walk that follows, for a failure to say where it stopped."""
    global current_step
    if listener:
        no_stray_focus("during the step")
    current_step = name
    log(f"step {name}")


def wait_for(what, check, timeout=BOUND):
    """Polls check() until it answers something true, at most `timeout` s."""
    log(f"waiting for {what} (at most {timeout:.0f} s)")
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = check()
            if result:
                return result
        except Exception as error:  # a node that went away mid-search
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise JourneyError(f"{current_step}: timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(0.2)


def shoot(name, what=None, check=None):
    """Grabs the screen as NN-<name>.png, once check() holds when given:
    the state the shot's name says, described by `what`."""
    global shot_number
    if check is not None:
        try:
            wait_for(f"{what}, for the {name} shot", check, SLOW)
        except JourneyError as error:
            raise JourneyError(f'{error}; the server status reads "{status_title()}"') from None
    shot_number += 1
    path = os.path.join(SHOTS, f"{shot_number:02d}-{name}.png")
    subprocess.run([GRAB, path], check=True, timeout=BOUND)
    log(f"screenshot {path}")


def find(role, name, parent=None, showing=True):
    """The first node below `parent` with this role and exact name, or None."""
    parent = parent or app
    return parent.findChild(predicate.GenericPredicate(name=name, roleName=role), retry=False,
                            requireResult=False, showingOnly=showing)


def showing_named(name):
    """Whether a node named `name` shows (the first found ends the search)."""
    return app.findChild(predicate.GenericPredicate(name=name), retry=False, requireResult=False,
                         showingOnly=True) is not None


def find_all(check, parent=None):
    parent = parent or app
    return parent.findChildren(check, isLambda=True, showingOnly=True)


def control(role, name, timeout=BOUND, parent=None):
    return wait_for(f'{role} "{name}"', lambda: find(role, name, parent), timeout)


def gone(role, name, timeout=BOUND):
    wait_for(f'{role} "{name}" to go', lambda: find(role, name) is None, timeout)


def x11():
    """Xlib through ctypes, with the calls below typed, and X errors ignored:
    a window that went away meanwhile would otherwise end the journey."""
    lib = ctypes.cdll.LoadLibrary("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                       ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_void_p)]
    lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
    lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                                 ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    lib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    global _x11_errors
    _x11_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    lib.XSetErrorHandler(_x11_errors)
    display = lib.XOpenDisplay(None)
    if not display:
        raise JourneyError(f"{current_step}: cannot open the display {os.environ.get('DISPLAY')}")
    return lib, display


def colours_at(points):
    """The colours on the screen at these points, as "#rrggbb"."""
    return subprocess.run([GRAB, "--pixels"] + [f"{x},{y}" for x, y in points], check=True, timeout=BOUND,
                          capture_output=True, text=True).stdout.split()


def x11_cardinals(lib, display, window, name, count):
    """A window's property of CARDINALs or WINDOWs, up to `count` of them."""
    atom = lib.XInternAtom(display, name, 0)
    kind, form = ctypes.c_ulong(), ctypes.c_int()
    items, after, value = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    lib.XGetWindowProperty(display, window, atom, 0, count, 0, 0, ctypes.byref(kind), ctypes.byref(form),
                           ctypes.byref(items), ctypes.byref(after), ctypes.byref(value))
    found = [ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(items.value)] if value else []
    if value:
        lib.XFree(value)
    return found


def studio_window(lib, display):
    """The studio's main window: among the window manager's clients when one
    runs, else among the root's children."""
    root = lib.XDefaultRootWindow(display)
    windows = x11_cardinals(lib, display, root, b"_NET_CLIENT_LIST", 1024)
    if not windows:
        parent = ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        lib.XQueryTree(display, root, ctypes.byref(ctypes.c_ulong()), ctypes.byref(parent),
                       ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            lib.XFree(children)
    for window in windows:
        pid = x11_cardinals(lib, display, window, b"_NET_WM_PID", 1)
        name = ctypes.c_void_p()
        lib.XFetchName(display, window, ctypes.byref(name))
        title = ctypes.string_at(name.value) if name.value else None
        if name.value:
            lib.XFree(name)
        if pid == [STUDIO_PID] and title == b"Tarnwick":
            return window
    return None


def window_manager_runs(lib, display):
    return bool(x11_cardinals(lib, display, lib.XDefaultRootWindow(display), b"_NET_SUPPORTING_WM_CHECK", 1))


def focus_studio_window():
    """The studio's window has the input focus: a window manager gives it on
    showing the window; without one (a bare virtual display) it is given
    here. Answers whether a window of the studio has it."""
    lib, display = x11()
    try:
        window = studio_window(lib, display)
        if window is None:
            return False
        if window_manager_runs(lib, display):
            root = lib.XDefaultRootWindow(display)
            return x11_cardinals(lib, display, root, b"_NET_ACTIVE_WINDOW", 1) == [window]
        lib.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
        lib.XSync(display, 0)
        return True
    finally:
        lib.XCloseDisplay(display)


def studio_frame():
    """The studio window's outer box, the window manager's frame included, as
    (left, top, right, bottom) on the screen, and the screen's size; None
    until the window manager has framed the window."""
    lib, display = x11()
    try:
        window = studio_window(lib, display)
        extents = x11_cardinals(lib, display, window, b"_NET_FRAME_EXTENTS", 4) if window else []
        if len(extents) != 4:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        lib.XTranslateCoordinates(display, window, lib.XDefaultRootWindow(display), 0, 0, ctypes.byref(x),
                                  ctypes.byref(y), ctypes.byref(child))
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        lib.XGetGeometry(display, window, ctypes.byref(ctypes.c_ulong()), ctypes.byref(ctypes.c_int()),
                         ctypes.byref(ctypes.c_int()), ctypes.byref(width), ctypes.byref(height),
                         ctypes.byref(border), ctypes.byref(depth))
        left, right, top, bottom = extents
        frame = (x.value - left, y.value - top, x.value + width.value + right, y.value + height.value + bottom)
        return frame, (lib.XDisplayWidth(display, 0), lib.XDisplayHeight(display, 0))
    finally:
        lib.XCloseDisplay(display)


def frame_on_the_screen():
    """Waits until the studio window's frame, its title bar included, lies
    on the screen, as the studio places it once framed; fails saying where
    it lies otherwise."""
    seen = []

    def on_the_screen():
        found = studio_frame()
        if found is None:
            return False
        seen[:] = [found]
        (left, top, right, bottom), (width, height) = found
        return left >= 0 and top >= 0 and right <= width and bottom <= height
    try:
        wait_for("the studio's whole frame on the screen", on_the_screen)
    except JourneyError as error:
        where = "no frame" if not seen else "the frame {0} on a screen of {1}".format(*seen[0])
        raise JourneyError(f"{error}; {where}") from None
    log("the studio's frame {0} on a screen of {1}".format(*seen[0]))


def has_state(node, state):
    return node.getState().contains(state)


def all_focusable_named(screen):
    """Fails when a showing focusable control has no name. Plain containers
    (fillers: the root, a route's focus trap) are not controls."""
    unnamed = find_all(lambda n: has_state(n, pyatspi.STATE_FOCUSABLE) and n.roleName != "filler" and
                       not (n.name or "").strip())
    if unnamed:
        found = ", ".join(f'{n.roleName} (in {n.parent.roleName} "{n.parent.name}")' for n in unnamed)
        raise JourneyError(f"{current_step}: focusable controls without a name on the {screen}: {found}")


def no_menu_open(when):
    """Fails when a menu shows or a menu item reads expanded."""
    opened = find_all(lambda n: n.roleName in ("menu", "popup menu") or
                      (n.roleName == "menu item" and has_state(n, pyatspi.STATE_EXPANDED)))
    if opened:
        found = ", ".join(f'{n.roleName} "{n.name}"' for n in opened)
        raise JourneyError(f"{current_step}: a menu is open {when}: {found}")


def focused_nodes():
    return find_all(lambda n: has_state(n, pyatspi.STATE_FOCUSED))


def describe(nodes):
    return ", ".join(f'{n.roleName} "{n.name}"' for n in nodes) or "nothing"


def identity(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (node.roleName, node.name, box.x, box.y, box.width, box.height)


def the_focus(when, matches=lambda n: True, timeout=BOUND):
    """Waits until exactly one showing object holds the focus, named and
    matching; fails naming what holds it otherwise."""
    def check():
        found = focused_nodes()
        if len(found) == 1 and (found[0].name or "").strip() and found[0].roleName != "filler" and matches(found[0]):
            return found[0]
        return None
    try:
        node = wait_for(f"one named object with the focus {when}", check, timeout)
    except JourneyError as error:
        raise JourneyError(f"{error}; the focus is on {describe(focused_nodes())}") from None
    log(f'the focus {when}: {node.roleName} "{node.name}"')
    return node


def focus_on(role, name, when):
    return the_focus(when, lambda n: n.roleName == role and n.name == name)


def key(name):
    """Presses and releases one key, as the keyboard would."""
    log(f"key {name}")
    rawinput.pressKey(name)


def combo(keys):
    log(f"keys {keys}")
    rawinput.keyCombo(keys)


def tab_to(name, role=None, limit=40, back=False):
    """Tabs (Shift+Tab when back) until the named control has the focus;
    each press moves the focus to one named object."""
    node = the_focus(f"before tabbing to {name}")
    for _ in range(limit):
        if node.name == name and (role is None or node.roleName == role):
            return node
        before = identity(node)
        combo("<Shift>Tab") if back else key("Tab")
        node = the_focus(f"tabbing to {name}", lambda n, before=before: identity(n) != before)
    raise JourneyError(f"{current_step}: {limit} presses of Tab did not reach {name}")


def down_to(entry, title, limit=12):
    """Presses Down in the open menu until its entry has the focus: Down goes
    past an entry with a submenu, which opens without taking the focus."""
    for _ in range(limit):
        node = the_focus(f'in the menu "{title}"')
        if node.roleName == "menu item" and node.name == entry:
            return node
        key("Down")
    raise JourneyError(f'{current_step}: {limit} presses of Down in the menu "{title}" did not reach {entry}')


def tab_cycle(when):
    """The names the Tab key visits, from the focus round to it again."""
    first = the_focus(f"at the start of the Tab cycle {when}")
    names, start, node = [first.name], identity(first), first
    for _ in range(60):
        before = identity(node)
        key("Tab")
        node = the_focus(f"in the Tab cycle {when}", lambda n, before=before: identity(n) != before)
        if identity(node) == start:
            return names
        names.append(node.name)
    raise JourneyError(f"{current_step}: the Tab cycle {when} does not come round: {names}")


def no_menu_title_highlighted(when):
    """Fails when a title of the menu bar does not show the bar's own fill:
    a title stays highlighted only while its menu is open."""
    bars = find_all(lambda n: n.roleName == "menu bar")
    # The titles sit below the bar's layout containers, not always right under it.
    titles = [n for bar in bars for n in find_all(lambda c: c.roleName == "menu item", bar)]
    if not titles:
        raise JourneyError(f"{current_step}: no menu bar titles {when}")
    boxes = [t.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for t in titles]
    last = max(boxes, key=lambda b: b.x + b.width)
    # The bar's empty stretch after its last title is the closed fill.
    points = [(last.x + last.width + 24, last.y + 3)] + [(b.x + 3, b.y + 3) for b in boxes]
    out = colours_at(points)
    bar_fill, fills = out[0], out[1:]
    lit = [f'"{t.name}" ({fill})' for t, fill in zip(titles, fills) if fill != bar_fill]
    if lit:
        raise JourneyError(f"{current_step}: menu titles highlighted {when} over the bar's {bar_fill}: "
                           + ", ".join(lit))


def status_title():
    """The toolbar's server status: its accessible name is "Server: " + the title."""
    found = find_all(lambda n: n.roleName == "label" and (n.name or "").startswith("Server: "))
    return found[0].name[len("Server: "):] if found else None


def record(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def studio_application():
    for candidate in tree.root.applications():
        try:
            if candidate.get_process_id() == STUDIO_PID:
                return candidate
        except Exception:
            continue
    return None


def marked_processes(word):
    """Running processes of this journey whose command line holds `word`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if MARKER.encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if word.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            continue
    return found


def release(path):
    with open(path, "w"):
        pass


def notice(title):
    """Shoots the notice titled `title` once it shows, then closes it with
    Escape. Until then the notice itself has the focus, no control of it."""
    shoot("notice-" + title.lower().replace(" ", "-"), f'the notice "{title}"', lambda: showing_named(title))
    focus_on("dialog", title, f'in the notice "{title}"')
    key("Escape")
    wait_for(f'the notice "{title}" to close', lambda: not showing_named(title))


def menu_open(title):
    """The open menu titled `title` holds the focus, itself or an entry of it."""
    wait_for(f'the menu "{title}" to open', lambda: find("popup menu", title))
    return the_focus(f'in the menu "{title}"', lambda n: (n.roleName == "popup menu" and n.name == title) or
                     (n.roleName == "menu item" and n.name not in MENU_TITLES))


def terminal_text(node):
    """What the terminal view shows, through the bus's text interface."""
    text = node.queryText()
    return text.getText(0, text.characterCount)


def log_pane_showing(lines=()):
    """Whether the server log shows, holding these lines. Its rows say
    nothing of their showing on the bus; the list does."""
    rows = find("list", "Server log")
    return rows is not None and all(
        find_all(lambda n, line=line: n.roleName == "list item" and line in (n.name or ""), rows) for line in lines)


def close_to(colour, expected, slack=12):
    a, b = int(colour[1:], 16), int(expected[1:], 16)
    return all(abs(((a >> shift) & 255) - ((b >> shift) & 255)) <= slack for shift in (16, 8, 0))


def surface_corners():
    """The colours just inside the four corners of the pane's surface: the
    pane ("App preview") below its header bar ("Preview controls")."""
    pane = wait_for('the pane "App preview"', lambda: next(iter(find_all(lambda n: n.name == "App preview")), None))
    header = wait_for('the bar "Preview controls"',
                      lambda: next(iter(find_all(lambda n: n.name == "Preview controls")), None))
    p = pane.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    h = header.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    top, bottom, left, right = h.y + h.height + 6, p.y + p.height - 7, p.x + 6, p.x + p.width - 7
    points = [(left, top), (right, top), (left, bottom), (right, bottom)]
    return colours_at(points)


# The journey's page: its banner, then its body.
BANNER, BODY = "#2f6f5e", "#f4efe6"


def page_fills_the_pane():
    corners = surface_corners()
    return all(close_to(c, BANNER) for c in corners[:2]) and all(close_to(c, BODY) for c in corners[2:])


def phone_in_the_pane():
    corners = surface_corners()
    return not any(close_to(c, BANNER) or close_to(c, BODY) for c in corners)


def studio_active():
    """Whether the studio's window is the active one for the studio itself:
    only then do keys reach its focus and draw its ring."""
    return any(n.name == "Tarnwick" and has_state(n, pyatspi.STATE_ACTIVE) for n in app)


def around(node):
    """Screen points on and just around the node's edges, where a focus ring
    is drawn: the colours there, one a point."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    points = []
    for d in range(-3, 3):
        left, top, right, bottom = box.x - d, box.y - d, box.x + box.width - 1 + d, box.y + box.height - 1 + d
        for f in (1, 2, 3):
            x, y = left + (right - left) * f // 4, top + (bottom - top) * f // 4
            points += [(x, top), (x, bottom), (left, y), (right, y)]
    return colours_at(points)


def keys_reach_the_focus(when):
    """After a change of the studio's windows: the window is active again,
    one named object holds the focus, and Tab moves it on. The ring shows
    on the control that holds it, shot as NN-ring-<when>.png: the one
    before Tab or, when that was the page (which draws no ring of its own
    around it), the one after, which the ring leaves on Shift+Tab."""
    wait_for(f"the studio's window active {when}", studio_active)
    node = the_focus(when, lambda n: n.name != "Tarnwick")
    before = identity(node)
    ringed = around(node)
    if node.roleName != "document web":
        shoot("ring-" + when.replace(" ", "-"))
    key("Tab")
    after = the_focus(f"after Tab {when}", lambda n: identity(n) != before)
    if node.roleName != "document web":
        if around(node) == ringed:
            raise JourneyError(f'no focus ring left {node.roleName} "{node.name}" as Tab took the focus {when}')
    elif after.roleName == "document web":
        raise JourneyError(f"Tab {when} left the focus in the page")
    else:
        ringed, moved = around(after), identity(after)
        combo("<Shift>Tab")
        the_focus(f"after Shift+Tab {when}", lambda n: identity(n) != moved)
        if around(after) == ringed:
            raise JourneyError(f'no focus ring on {after.roleName} "{after.name}" after Tab {when}')
        key("Tab")
        the_focus(f"after Tab again {when}", lambda n: identity(n) == moved)
        shoot("ring-" + when.replace(" ", "-"))


def chooser_on_the_screen(name):
    """The folder chooser titled `name` shows its content on the screen (a
    grab of the screen, not of its window): not one fill. (A large chooser
    is mostly its white list, so a few colours are all a grid may meet.)"""
    chooser = wait_for(f'the folder chooser "{name}"', lambda: find("dialog", name), SLOW)
    box = chooser.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    points = [(box.x + box.width * i // 8, box.y + box.height * j // 8) for i in range(1, 8) for j in range(1, 8)]

    def painted():
        colours = colours_at(points)
        return len(set(colours)) > 1
    wait_for(f'the folder chooser "{name}" painted on the screen', painted)
    shoot("folder-chooser-" + name.lower().replace(" ", "-"))


def chooser_shows_and_takes_enter():
    """The folder chooser of New Project shows, and accepting it by Enter
    leaves the studio's window active with the focus in the form."""
    tab_to("Choose…", "push button")
    key("Return")
    chooser_on_the_screen("Choose")
    key("Return")
    wait_for("the folder chooser to close", lambda: find("dialog", "Choose") is None)
    keys_reach_the_focus("after the chooser")


def open_chooser_over_the_project():
    """File > Open… by its shortcut over an open project shows the chooser
    on the screen; Escape gives the window back, active."""
    combo("<Control>o")
    chooser_on_the_screen("Open Project")
    key("Escape")
    wait_for('the chooser "Open Project" to close', lambda: find("dialog", "Open Project") is None)
    keys_reach_the_focus("after the open chooser")


def compact_window_under_a_compositor():
    """As most desktops do, a compositor (picom) composes the screen: around
    the phone the compact window shows the desktop (what the compositor
    shows where no window is, the screen's corner), not a black box. The
    compositor ends afterwards."""
    compositor = subprocess.Popen(["picom", "--config", "/dev/null", "--backend", "xrender"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        frame = next(n for n in app if n.name == "Tarnwick").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # Inside the window's corners, beyond the phone's shadow.
        corners = [(frame.x + 4, frame.y + 4), (frame.x + frame.width - 5, frame.y + 4),
                   (frame.x + 4, frame.y + frame.height - 5), (frame.x + frame.width - 5, frame.y + frame.height - 5)]
        if frame.x < 4 and frame.y < 4:
            raise JourneyError(f"{current_step}: the compact window covers the screen's corner: {frame}")

        def see_through():
            desktop, *inside = colours_at([(1, 1)] + corners)
            return desktop != "#000000" and all(close_to(c, desktop) for c in inside)
        try:
            wait_for("the desktop around the phone under a compositor", see_through)
        except JourneyError as error:
            shoot("compact-window-under-a-compositor")
            raise JourneyError(f"{error}; the window at {frame.x},{frame.y} {frame.width}x{frame.height}, "
                               f"the desktop and its corners read {colours_at([(1, 1)] + corners)}") from None
        shoot("compact-window-under-a-compositor")
    finally:
        compositor.terminate()
        compositor.wait(10)


def focus_moved_once(since, name, when):
    """After event `since` the focus was heard going to `name` and nowhere
    else on its way: a listener hears the one move a user made."""
    def names():
        return [e[5] for e in focus_events(since)]
    wait_for(f'the focus heard on "{name}" {when}', lambda: name in names())
    time.sleep(0.5)
    if names() != [name]:
        raise JourneyError(f"{current_step}: heard the focus go to {names()} {when}, where only {name} was its move")


def compact_round_trip():
    """Into the compact window by Enter on Minimize preview, and back by
    Enter on Expand preview: each time the window stays active, and the
    focus moves to the other button, heard once."""
    tab_to("Minimize preview", "push button")
    since = len(heard_events())
    key("Return")
    wait_for("the compact window", lambda: find("push button", "Minimize preview") is None)
    focus_moved_once(since, "Expand preview", "into the compact window")
    keys_reach_the_focus("in the compact window")
    compact_window_under_a_compositor()
    tab_to("Expand preview", "push button")
    since = len(heard_events())
    key("Return")
    control("push button", "Minimize preview", SLOW)
    focus_moved_once(since, "Minimize preview", "out of the compact window")
    keys_reach_the_focus("after Expand")


def clipboard_text():
    """The desktop clipboard's text, read by a client of its own."""
    reader = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    return subprocess.run(["/usr/bin/python3", "-c", reader], check=True, timeout=BOUND, capture_output=True,
                          text=True).stdout


def in_server_log(node):
    """Whether the node is a row of the list "Server log" (the list holds
    the focus through its current row)."""
    parent = node.parent
    return node.roleName == "list item" and parent is not None and parent.roleName == "list" and \
        parent.name == "Server log"


def log_by_keyboard():
    """The shown log is reached by Tab; its current row holds the focus and
    moves with the arrows, and Ctrl+C copies that row to the clipboard."""
    node = the_focus("before tabbing to the server log")
    for _ in range(40):
        if in_server_log(node):
            break
        before = identity(node)
        key("Tab")
        node = the_focus("tabbing to the server log", lambda n, before=before: identity(n) != before)
    else:
        raise JourneyError(f"{current_step}: 40 presses of Tab did not reach the server log")
    key("End")
    last = the_focus("on the log's last row", in_server_log)
    key("Up")
    row = the_focus("on the row above it", lambda n, last=last.name: in_server_log(n) and n.name != last)
    combo("<Control>c")
    wait_for(f'the clipboard to hold "{row.name}"', lambda: clipboard_text() == row.name)
    shoot("server-log-keyboard")


class TerminalTexts:
    """Records the text inserted into any terminal, as the bus tells it."""

    def __init__(self):
        self.inserted = []
        pyatspi.Registry.registerEventListener(self.heard, "object:text-changed:insert")

    def heard(self, event):
        try:
            if event.source.getRole() == pyatspi.ROLE_TERMINAL:
                self.inserted.append(str(event.any_data))
        except Exception:  # a terminal that went away meanwhile
            pass

    def holding(self, text):
        """Whether an insertion held `text`; lets the bus's events in first."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return any(text in inserted for inserted in self.inserted)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, "object:text-changed:insert")


# --- The screen reader's ear: a process of its own runs the bus's event
# loop (dogtail's searches never turn it) and writes down every focus, state
# and text event with its object's role and name as they are then.
HEARD = os.path.join(SHOTS, "heard.tsv")
listener = None


def listen(path):
    """Runs in the listener process: one line an event, until ended."""
    out = open(path, "w", buffering=1)

    def heard(event):
        try:
            source = event.source
            gone = source is None or source.getState().contains(pyatspi.STATE_DEFUNCT)
            role, name = ("", "") if gone else (source.getRoleName(), source.name or "")
            if not gone and source.getApplication().get_process_id() != STUDIO_PID:
                return
        except Exception:  # the object went before it could be read
            gone, role, name = True, "", ""
        detail = f"{event.detail1}" if event.type.startswith("object:state-changed") else ""
        fields = [f"{time.monotonic():.3f}", event.type, detail, "gone" if gone else "", role, name.replace("\t", " ")]
        out.write("\t".join(fields).replace("\n", " ") + "\n")

    for kind in ("focus:", "object:state-changed", "object:text-changed", "object:property-change:accessible-name"):
        pyatspi.Registry.registerEventListener(heard, kind)
    pyatspi.Registry.start()


def start_listening():
    global listener
    if os.path.exists(HEARD):
        os.remove(HEARD)
    listener = subprocess.Popen([sys.executable, "-u", __file__, "--listen", HEARD])
    wait_for("the listener to start", lambda: os.path.exists(HEARD))


def stop_listening():
    if listener and listener.poll() is None:
        listener.terminate()
        listener.wait(10)


def heard_events():
    with open(HEARD) as lines:
        return [line.rstrip("\n").split("\t") for line in lines]


def focus_events(since=0):
    """The objects heard taking the focus after event `since`. The bridge
    tells each twice, focused becoming true and then the older focus event;
    the first is read as soon as heard, so an object gone by then was gone
    when it took the focus, not merely by the time the second was read."""
    return [e for e in heard_events()[since:] if e[1] == "object:state-changed:focused" and e[2] == "1"]


heard_checked = 0


def no_stray_focus(when):
    """Fails when an object without a name, or one already gone, was heard
    taking the focus since the last check."""
    global heard_checked
    events = heard_events()
    stray = [e for e in focus_events(heard_checked) if e[3] == "gone" or not e[5].strip()]
    heard_checked = len(events)
    if stray:
        found = ", ".join(f"{e[1]} {e[4] or '?'} '{e[5]}'{' (gone)' if e[3] else ''}" for e in stray)
        raise JourneyError(f"{current_step}: heard the focus go to an unnamed or gone object {when}: {found}")


def past_the_folder_chooser(walk):
    """Runs a walk through the folder chooser, Qt's own dialog, whose focus
    events the ear lets pass: its side list's current cell takes the focus
    as the dialog shows and is gone once the list has loaded. What came
    before is checked first."""
    global heard_checked
    no_stray_focus("before the folder chooser")
    walk()
    heard_checked = len(heard_events())


def back_tab_round(cycle, when):
    """Shift+Tab from the cycle's first control comes round to it, visiting
    each control of the Tab cycle once, in the reverse order."""
    first = the_focus(f"at the start of the Shift+Tab round {when}")
    names, start, node = [], identity(first), first
    for _ in range(len(cycle) + 1):
        before = identity(node)
        combo("<Shift>Tab")
        node = the_focus(f"in the Shift+Tab round {when}", lambda n, before=before: identity(n) != before)
        if identity(node) == start:
            break
        names.append(node.name)
    wanted = list(reversed(cycle[1:]))
    if names != wanted:
        raise JourneyError(f"{current_step}: Shift+Tab {when} went {names}, not {wanted} and back to {cycle[0]}")


def page_heard_as(name, since, when):
    """Fails when a page heard taking the focus after event `since` was
    named otherwise than `name`."""
    pages = {e[5] for e in focus_events(since) if e[4] == "page tab"}
    if pages - {name}:
        raise JourneyError(f"{current_step}: the page was heard {when} as {sorted(pages)}, not only {name!r}")


def journey():
    global app
    step("0. the studio on the bus")
    app = wait_for("the studio on the accessibility bus", studio_application, SLOW)
    log(f"found the studio: {app.name!r}")
    start_listening()

    step("1. the start page holds the focus itself, and Enter there does nothing")
    wait_for("the start page", lambda: find("label", "Build your full-stack app"), SLOW)
    wait_for("the studio's window to take the input focus", focus_studio_window)
    frame_on_the_screen()
    focus_on("page tab", "Build your full-stack app", "on the start page")
    all_focusable_named("start page")
    shoot("start-page")
    key("Return")
    key("space")
    focus_on("page tab", "Build your full-stack app", "after Enter and Space on the start page")
    if find("text", "Project name") or not os.path.exists(f"/proc/{STUDIO_PID}"):
        raise JourneyError(f"{current_step}: Enter or Space on the start page did something")

    step("2. a new project, named, for OpenCode, created and opened, by keyboard")
    tab_to("New Project", "push button")
    key("Return")
    name_field = focus_on("text", "Project name", "in the new-project form")
    create = control("push button", "Create")
    if create.sensitive:
        raise JourneyError(f"{current_step}: Create is sensitive with no name and no editor")
    if not has_state(name_field, pyatspi.STATE_EDITABLE):
        raise JourneyError(f"{current_step}: the name field is not editable")
    all_focusable_named("new-project screen")
    name_field.typeText(NAME)
    wait_for(f"the name field to read {NAME}", lambda: name_field.text == NAME)
    past_the_folder_chooser(chooser_shows_and_takes_enter)
    if create.sensitive:
        raise JourneyError(f"{current_step}: Create is sensitive with no editor chosen")
    tab_to("OpenCode", "radio button")
    key("space")
    wait_for("OpenCode chosen", lambda: find("radio button", "OpenCode").checked)
    wait_for("Create to be sensitive", lambda: create.sensitive)
    shoot("new-project")
    tab_to("Create", "push button")
    key("Return")
    control("push button", "Close project", SLOW)
    no_menu_open("once the project screen shows")
    the_focus("after Create", lambda n: n.name != "Tarnwick")
    no_menu_title_highlighted("after Create")
    all_focusable_named("project screen")
    # The project opens under its start-up notice; the fetch is held meanwhile.
    notice("Starting your project")
    no_menu_open("after the start-up notice")
    the_focus("after the start-up notice", lambda n: n.name != "Tarnwick")

    step("3. dependencies fetched through the fake Flutter")
    wait_for("pub get in the fake's record", lambda: "pub get" in record(PUB_RECORD), SLOW)
    shoot("fetching", '"Server: Fetching packages"', lambda: status_title() == "Fetching packages")
    release(FETCH_RELEASE)

    step("4. the runner started, asked for its snapshot and to launch the app; its lines in the log pane")
    wait_for("snapshot and launchFlutterApp in the runner's record",
             lambda: "snapshot" in record(RUNNER_RECORD) and "launchFlutterApp" in record(RUNNER_RECORD), SLOW)
    title = wait_for("a server status", status_title, SLOW)
    if title in FAILED_STATUSES:
        raise JourneyError(f'{current_step}: the server status reads "Server: {title}"')
    combo("<Control>l")
    runner_lines = ("Journey server listening on port 8080", "Journey database migrations applied")
    # The app's launch is held: the server runs and the app is still launching.
    shoot("server-log", "the runner's lines in the log pane while the app launches",
          lambda: log_pane_showing(runner_lines) and status_title() == "Launching Journey")
    release(APP_RELEASE)

    step("5. the preview loads the page; the server runs; the started notice")
    wait_for("/ and /live at the page server",
             lambda: {"/", "/live"} <= set(record(PAGE_RECORD).split()), SLOW)
    wait_for('"Server: Running"', lambda: status_title() == "Running", SLOW)
    notice("Your project has started")
    the_focus("after the started notice", lambda n: n.name != "Tarnwick")

    step("5a. the project opened in OpenCode, whose handler fails: the window says so")
    tab_to("Open in OpenCode", "push button")
    key("Return")
    shoot("editor-failed", "the failure's toast (no notification service on this desktop)",
          lambda: showing_named("Could not open the project in OpenCode."))
    wait_for("the toast to go", lambda: not showing_named("Could not open the project in OpenCode."), SLOW)
    shoot("running", '"Server: Running" beside the log pane',
          lambda: status_title() == "Running" and log_pane_showing(runner_lines))
    step("5a1. the log by keyboard: reached by Tab, a row copied")
    log_by_keyboard()
    combo("<Control>l")
    shoot("preview", "the preview alone, the log pane hidden",
          lambda: status_title() == "Running" and not log_pane_showing())

    step("5b. every control of the toolbar and the preview's header takes the focus in turn")
    tab_to("Close project", "push button")
    cycle = tab_cycle("on the project screen")
    log(f"the Tab cycle: {cycle}")
    wanted = ["Close project", "Open in OpenCode", "Publish to Cloud", "Phone preview", "Phone preview (landscape)",
              "Desktop preview", "App theme: Light", "App theme: Dark", "Minimize preview"]
    missing = [name for name in wanted if name not in cycle]
    if missing or len(cycle) < len(wanted) + 2:
        raise JourneyError(f"{current_step}: the Tab cycle {cycle} lacks {missing} or the two restart buttons")
    back_tab_round(cycle, "on the project screen")

    step("5c. the desktop view fills the pane with the page, and the phone view comes back")
    tab_to("Desktop preview")
    key("Return")
    shoot("desktop-preview", "the page filling the pane", page_fills_the_pane)
    tab_to("Phone preview", back=True)
    key("Return")
    shoot("phone-preview", "the phone back in the pane", phone_in_the_pane)
    compact_round_trip()
    past_the_folder_chooser(open_chooser_over_the_project)

    step("6. each of the five menus by F10 and the arrows, then Escape")
    before = identity(the_focus("before the menu bar"))
    key("F10")
    menu_open("File")
    shoot("file-menu")
    for title in ("View", "Server", "Logs", "Help", "File"):
        key("Right")
        menu_open(title)
    key("Escape")
    wait_for("the menus to close", lambda: not find_all(lambda n: n.roleName in ("menu", "popup menu")))
    the_focus("after Escape in the menu bar", lambda n: identity(n) == before)

    step("6a. Help > About Tarnwick, then OK: the focus comes back where it was")
    key("F10")
    menu_open("File")
    key("Left")
    menu_open("Help")
    down_to("About Tarnwick", "Help")
    key("Return")
    about = the_focus("in the about dialog", lambda n: n.roleName == "dialog")
    shoot("about")
    tab_to("OK", "push button")
    key("Return")
    wait_for("the about dialog to close", lambda: find("dialog", about.name) is None)
    the_focus("after About > OK", lambda n: identity(n) == before)

    step("6b. Settings by its shortcut, closed with Escape")
    combo("<Control>comma")
    settings = the_focus("in Settings", lambda n: n.roleName == "dialog")
    shoot("settings")
    key("Escape")
    wait_for("Settings to close", lambda: find("dialog", settings.name) is None)
    the_focus("after Settings", lambda n: identity(n) == before)

    step("7. published to the cloud: the tool asks in the terminal and is answered there")
    tab_to("Publish to Cloud", "push button")
    texts = TerminalTexts()
    key("Return")
    wait_for("the publish dialog", lambda: showing_named("Publish to Brevix Cloud"), SLOW)
    if showing_named("Publishing failed"):
        raise JourneyError(f"{current_step}: publishing failed at its start")
    terminal = focus_on("terminal", "Terminal", "in the publish dialog")
    shoot("publish-asking", "the tool's question in the terminal",
          lambda: "Project name?" in terminal_text(terminal))
    wait_for("the question told on the bus", lambda: texts.holding("Project name?"))
    texts.close()
    terminal.typeText("shop\n")
    wait_for("the tool's record of the answer", lambda: record(PUBLISH_RECORD).strip(), SLOW)
    answered = record(PUBLISH_RECORD).split()
    if answered != ["shop", "tty"]:
        raise JourneyError(f"{current_step}: the tool read {answered} (its answer, and whether it ran on a terminal)")
    shoot("published", "the dialog's done state", lambda: showing_named("Published to Brevix Cloud"))
    tab_to("Done", "push button")
    key("Return")
    wait_for("the publish dialog to close", lambda: not showing_named("Published to Brevix Cloud"))
    the_focus("after the publish dialog", lambda n: n.name != "Tarnwick")

    step("8. the project closed: the runner is told to stop and ends")
    tab_to("Close project", "push button")
    key("Return")
    wait_for("stop in the runner's record", lambda: "stop" in record(RUNNER_RECORD).split('"'))
    wait_for("the fake runner to exit", lambda: not marked_processes("fake_runner"))
    wait_for("the start page again", lambda: find("label", "Build your full-stack app"), SLOW)
    the_focus("on the start page again")
    shoot("project-closed")

    step("9. the recent project opened from its tile, then closed with Ctrl+W")
    runs = record(RUNNER_RECORD).count("snapshot")
    tab_to(NAME)
    key("Return")
    opened = len(heard_events())
    control("push button", "Close project", SLOW)
    wait_for("the runner asked for a snapshot again", lambda: record(RUNNER_RECORD).count("snapshot") > runs, SLOW)
    wait_for('"Server: Running"', lambda: status_title() == "Running", SLOW)
    wait_for("the started notice", lambda: showing_named("Your project has started"), SLOW)
    # The two notices, the later over the earlier, each closed by Escape.
    for _ in range(3):
        node = the_focus("with the project open again")
        if node.roleName != "dialog":
            break
        key("Escape")
        wait_for(f'the notice "{node.name}" to close', lambda name=node.name: find("dialog", name) is None)
    page_heard_as(NAME, opened, "with the second project open")
    combo("<Control>w")
    wait_for("the start page again", lambda: find("label", "Build your full-stack app"), SLOW)
    wait_for("the fake runner to exit", lambda: not marked_processes("fake_runner"))
    the_focus("on the start page after Ctrl+W")

    step("10. Quit from the File menu, by keyboard")
    key("F10")
    menu_open("File")
    down_to("Quit", "File")
    shoot("file-menu-quit")
    try:
        key("Return")
    except Exception as error:  # the studio may quit before the key's events are done
        log(f"no answer to Return on Quit: {error}")
    wait_for("the studio to exit", lambda: not os.path.exists(f"/proc/{STUDIO_PID}") or
             open(f"/proc/{STUDIO_PID}/stat").read().split(")")[1].split()[0] == "Z")
    log("the studio exited")
    no_stray_focus("to the end")


def main():
    if os.environ.get("JOURNEY_CHECK") == "frame":
        try:
            frame_on_the_screen()
        except Exception:
            traceback.print_exc()
            return 1
        return 0
    try:
        journey()
    except Exception:
        if listener:
            print("==== focus heard", flush=True)
            for event in focus_events():
                print("  ".join(event), flush=True)
        traceback.print_exc()
        log(f"stopped in step {current_step}")
        try:
            shoot("failed")
        except Exception as error:
            log(f"no screenshot of the failure: {error}")
        try:
            target = app or tree.root
            print("==== accessible tree", flush=True)
            target.dump()
            print("==== end of the accessible tree", flush=True)
        except Exception as error:
            log(f"no accessible tree: {error}")
        return 1
    finally:
        stop_listening()
    log("all steps passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--listen"]:
        listen(sys.argv[2])
    else:
        sys.exit(main())
