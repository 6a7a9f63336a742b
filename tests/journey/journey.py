#!/usr/bin/python3
"""Walks the running studio as a user would, from outside the process.

It finds the studio over the accessibility bus, then each control by its
role and accessible name, works it through the press action the control
offers on the bus (never the pointer), reads its states there (sensitive,
focused, editable, checked) and types with typeText and keyCombo (the bus's
generated input). On every screen each focusable control must have a name.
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
from dogtail import predicate, tree  # noqa: E402  (after the configuration)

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


def focus_studio_window():
    """Gives the studio's window the input focus, as a window manager would
    on showing it (the virtual display has none), so its first focus shows.
    Answers whether a window of the studio took it."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                       ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_void_p)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    # A window that went away meanwhile is an X error, which would end the
    # journey: errors are ignored and the focus is read back instead.
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x11.XSetErrorHandler(handler)
    display = x11.XOpenDisplay(None)
    if not display:
        raise JourneyError(f"{current_step}: cannot open the display {os.environ.get('DISPLAY')}")
    try:
        pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                       ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        for window in windows:
            kind, form = ctypes.c_ulong(), ctypes.c_int()
            items, after, value = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            x11.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(form),
                                   ctypes.byref(items), ctypes.byref(after), ctypes.byref(value))
            pid = ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[0] if value and items.value else None
            if value:
                x11.XFree(value)
            name = ctypes.c_void_p()
            x11.XFetchName(display, window, ctypes.byref(name))
            title = ctypes.string_at(name.value) if name.value else None
            if name.value:
                x11.XFree(name)
            if pid == STUDIO_PID and title == b"Tarnwick":
                x11.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
                x11.XSync(display, 0)
                return True
        return False
    finally:
        x11.XCloseDisplay(display)


def press(node):
    """Does the press action the node offers on the bus."""
    name = next((a for a in node.actions if a.lower() == "press"), None)
    if name is None:
        raise JourneyError(f'{current_step}: {node.roleName} "{node.name}" offers no press action '
                           f"(it offers {sorted(node.actions)})")
    log(f'press {node.roleName} "{node.name}"')
    node.doActionNamed(name)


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


def focused_control():
    """The showing node that holds the focus, or None."""
    found = find_all(lambda n: has_state(n, pyatspi.STATE_FOCUSED))
    return found[-1] if found else None


def is_named_control(node):
    """A control a screen reader can say: named, neither a plain container
    nor a title of the menu bar."""
    return node is not None and (node.name or "").strip() and node.roleName not in ("filler", "menu item")


def focus_on_named_control(when):
    """Waits for the focus to rest on a named control, then names it."""
    node = wait_for(f"the focus on a named control {when}",
                    lambda: (lambda n: n if is_named_control(n) else None)(focused_control()))
    log(f'the focus {when}: {node.roleName} "{node.name}"')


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
    out = subprocess.run([GRAB, "--pixels"] + [f"{x},{y}" for x, y in points], check=True, timeout=BOUND,
                         capture_output=True, text=True).stdout.split()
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
    """Shoots the notice titled `title` once it shows, then dismisses it."""
    shoot("notice-" + title.lower().replace(" ", "-"), f'the notice "{title}"', lambda: showing_named(title))
    press(control("push button", "Dismiss"))
    wait_for(f'the notice "{title}" to close', lambda: not showing_named(title))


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


def journey():
    global app
    step("0. the studio on the bus")
    app = wait_for("the studio on the accessibility bus", studio_application, SLOW)
    log(f"found the studio: {app.name!r}")

    step("1. the start page, its first control focused")
    wait_for("the start page", lambda: find("label", "Build your full-stack app"), SLOW)
    new_project = control("push button", "New Project")
    wait_for("the studio's window to take the input focus", focus_studio_window)
    wait_for("New Project to have the focus", lambda: new_project.focused)
    all_focusable_named("start page")
    shoot("start-page")

    step("2. a new project, named, for OpenCode, created and opened")
    press(new_project)
    name_field = control("text", "Project name")
    create = control("push button", "Create")
    if create.sensitive:
        raise JourneyError(f"{current_step}: Create is sensitive with no name and no editor")
    wait_for("the name field to be an editable text with the focus",
             lambda: has_state(name_field, pyatspi.STATE_EDITABLE) and name_field.focused)
    all_focusable_named("new-project screen")
    name_field.typeText(NAME)
    wait_for(f"the name field to read {NAME}", lambda: name_field.text == NAME)
    if create.sensitive:
        raise JourneyError(f"{current_step}: Create is sensitive with no editor chosen")
    press(control("radio button", "OpenCode"))
    wait_for("OpenCode chosen", lambda: find("radio button", "OpenCode").checked)
    wait_for("Create to be sensitive", lambda: create.sensitive)
    shoot("new-project")
    press(create)
    control("push button", "Close project", SLOW)
    no_menu_open("once the project screen shows")
    focus_on_named_control("after Create")
    no_menu_title_highlighted("after Create")
    all_focusable_named("project screen")
    # The project opens under its start-up notice; the fetch is held meanwhile.
    notice("Starting your project")
    no_menu_open("after the start-up notice")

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
    app.keyCombo("<Control>l")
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

    step("5a. the project opened in OpenCode, whose handler fails: the window says so")
    press(control("push button", "Open in OpenCode"))
    shoot("editor-failed", "the failure's toast (no notification service on this desktop)",
          lambda: showing_named("Could not open the project in OpenCode."))
    wait_for("the toast to go", lambda: not showing_named("Could not open the project in OpenCode."), SLOW)
    shoot("running", '"Server: Running" beside the log pane',
          lambda: status_title() == "Running" and log_pane_showing(runner_lines))
    app.keyCombo("<Control>l")
    shoot("preview", "the preview alone, the log pane hidden",
          lambda: status_title() == "Running" and not log_pane_showing())

    step("6. published to the cloud: the tool asks in the terminal and is answered there")
    press(control("push button", "Publish to Cloud"))
    wait_for("the publish dialog", lambda: showing_named("Publish to Brevix Cloud"), SLOW)
    if showing_named("Publishing failed"):
        raise JourneyError(f"{current_step}: publishing failed at its start")
    terminal = wait_for('the terminal "Terminal"',
                        lambda: next(iter(find_all(lambda n: n.name == "Terminal" and n.roleName == "terminal")), None))
    wait_for("the terminal to have the focus", lambda: terminal.focused)
    shoot("publish-asking", "the tool's question in the terminal",
          lambda: "Project name?" in terminal_text(terminal))
    terminal.typeText("shop\n")
    wait_for("the tool's record of the answer", lambda: record(PUBLISH_RECORD).strip(), SLOW)
    answered = record(PUBLISH_RECORD).split()
    if answered != ["shop", "tty"]:
        raise JourneyError(f"{current_step}: the tool read {answered} (its answer, and whether it ran on a terminal)")
    shoot("published", "the dialog's done state", lambda: showing_named("Published to Brevix Cloud"))
    press(control("push button", "Done"))
    wait_for("the publish dialog to close", lambda: not showing_named("Published to Brevix Cloud"))

    step("7. the project closed: the runner is told to stop and ends")
    press(control("push button", "Close project"))
    wait_for("stop in the runner's record", lambda: "stop" in record(RUNNER_RECORD).split('"'))
    wait_for("the fake runner to exit", lambda: not marked_processes("fake_runner"))
    wait_for("the start page again", lambda: find("label", "Build your full-stack app"), SLOW)
    shoot("project-closed")

    step("8. Quit from the File menu (no window manager to close the window)")
    press(control("menu item", "File"))
    quit_item = control("menu item", "Quit")
    shoot("file-menu")
    try:
        press(quit_item)
    except JourneyError:
        raise
    except Exception as error:  # the studio may quit before it answers the press
        log(f"no answer to the press on Quit: {error}")
    wait_for("the studio to exit", lambda: not os.path.exists(f"/proc/{STUDIO_PID}") or
             open(f"/proc/{STUDIO_PID}/stat").read().split(")")[1].split()[0] == "Z")
    log("the studio exited")


def main():
    try:
        journey()
    except Exception:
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
    log("all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
