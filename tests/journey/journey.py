#!/usr/bin/python3
"""Walks the running studio as a user would, from outside the process.

It finds the studio over the accessibility bus, then each control by its
role and accessible name, clicks with dogtail's click() and types with
typeText and keyCombo (the bus's generated input). After each step the
journey's grabber writes NN-<step>.png. The fixture (journey_fixture.cpp)
starts it with the studio's pid and the fakes' record files in its
environment; any failure prints the studio's accessible tree.
"""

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

from dogtail import predicate, tree  # noqa: E402  (after the configuration)

SHOTS = os.environ["JOURNEY_SHOTS"]
GRAB = os.environ["JOURNEY_GRAB"]
NAME = os.environ["JOURNEY_NAME"]
PUB_RECORD = os.environ["JOURNEY_PUB_RECORD"]
RUNNER_RECORD = os.environ["JOURNEY_RUNNER_RECORD"]
PAGE_RECORD = os.environ["JOURNEY_PAGE_RECORD"]
# The fake runner holds the app's launch until this file exists, so the
# project stays starting until the start-up notice has been seen.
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


def shoot(name):
    global shot_number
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


NOTICES = ("Starting your project", "Your project has started")
notices_seen = set()


def release_app():
    with open(APP_RELEASE, "w"):
        pass


def dismiss_notices():
    """Dismisses the project notices showing now, each as it comes."""
    for title in NOTICES:
        if not showing_named(title):
            continue
        notices_seen.add(title)
        shoot("notice-" + title.lower().replace(" ", "-"))
        # The start-up notice closes itself once the preview is ready.
        button = find("push button", "Dismiss")
        if button is not None:
            button.click()
        wait_for(f'the notice "{title}" to close', lambda: not showing_named(title))
        if title == "Starting your project":
            # Closed while the project starts: the app may launch now.
            release_app()


def notice_came(title):
    """Whether the notice titled `title` has shown (and was dismissed)."""
    dismiss_notices()
    return title in notices_seen


def journey():
    global app
    step("0. the studio on the bus")
    app = wait_for("the studio on the accessibility bus", studio_application, SLOW)
    log(f"found the studio: {app.name!r}")

    step("1. the start page")
    wait_for("the start page", lambda: find("label", "Build your full-stack app"), SLOW)
    shoot("start-page")

    step("2. a new project, named, for OpenCode, created and opened")
    control("push button", "New Project").click()
    name_field = control("text", "Project name")
    name_field.typeText(NAME)
    wait_for(f"the name field to read {NAME}", lambda: name_field.text == NAME)
    control("radio button", "OpenCode").click()
    wait_for("OpenCode chosen", lambda: find("radio button", "OpenCode").checked)
    create = control("push button", "Create")
    wait_for("Create to be enabled", lambda: create.sensitive)
    shoot("new-project")
    create.click()
    control("push button", "Close project", SLOW)
    shoot("project-open")
    dismiss_notices()

    step("3. dependencies fetched through the fake Flutter")
    wait_for("pub get in the fake's record", lambda: "pub get" in record(PUB_RECORD), SLOW)
    title = wait_for("a server status", status_title, SLOW)
    if title in FAILED_STATUSES:
        raise JourneyError(f'{current_step}: the server status reads "Server: {title}"')
    log(f'status "Server: {title}" after pub get')
    shoot("fetching")
    # The project is starting (its app's launch is held back): the start-up notice.
    wait_for('the notice "Starting your project"', lambda: notice_came("Starting your project"), SLOW)

    step("4. the runner started, asked for its snapshot and to launch the app; its lines in the log pane")
    wait_for("snapshot and launchFlutterApp in the runner's record",
             lambda: "snapshot" in record(RUNNER_RECORD) and "launchFlutterApp" in record(RUNNER_RECORD), SLOW)
    app.keyCombo("<Control>l")
    for line in ("Journey server listening on port 8080", "Journey database migrations applied"):
        wait_for(f'the log row "{line}"',
                 lambda: find_all(lambda n: n.roleName == "list item" and line in (n.name or "")), SLOW)
    shoot("server-log")
    dismiss_notices()

    step("5. the preview loads the page; the server runs; the started notice")
    wait_for("/ and /live at the page server",
             lambda: {"/", "/live"} <= set(record(PAGE_RECORD).split()), SLOW)
    wait_for('"Server: Running"', lambda: status_title() == "Running", SLOW)
    shoot("running")
    wait_for('the notice "Your project has started"', lambda: notice_came("Your project has started"), SLOW)
    shoot("preview")

    step("6. the project closed: the runner is told to stop and ends")
    control("push button", "Close project").click()
    wait_for("stop in the runner's record", lambda: "stop" in record(RUNNER_RECORD).split('"'))
    wait_for("the fake runner to exit", lambda: not marked_processes("fake_runner"))
    wait_for("the start page again", lambda: find("label", "Build your full-stack app"), SLOW)
    shoot("project-closed")

    step("7. Quit from the File menu (no window manager to close the window)")
    control("menu item", "File").click()
    quit_item = control("menu item", "Quit")
    shoot("file-menu")
    quit_item.click()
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
