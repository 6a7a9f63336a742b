# The accessibility client of ui_responsiveness_bench: it listens on the
# session's accessibility bus for the events a screen reader follows, so the
# studio's bridge sends them, and reads the name and role of what took the
# focus, as a screen reader does to speak it.
# Usage: a11y_listener.py <ready file> <counts file>
# It writes the ready file once its listeners are registered; on SIGTERM it
# writes the events it received, by kind, to the counts file and ends.
import os
import signal
import sys

import pyatspi
from gi.repository import GLib

EVENTS = (
    "focus:",
    "object:text-changed",
    "object:text-caret-moved",
    "object:state-changed",
    "object:children-changed",
    "object:property-change:accessible-name",
)

ready_file, counts_file = sys.argv[1], sys.argv[2]
# UI_BENCH_A11Y_DETAIL=1: counted by the source's role and name too.
detailed = os.environ.get("UI_BENCH_A11Y_DETAIL") == "1"
counts = {}


def on_event(event):
    kind = event.type.rstrip(":")
    if detailed:
        try:
            kind += " " + event.source.getRoleName() + " " + repr(event.source.name)[:40]
        except Exception:
            kind += " (gone)"
    counts[kind] = counts.get(kind, 0) + 1
    if event.type.startswith("focus") or event.type.startswith("object:state-changed:focused"):
        try:
            event.source.name, event.source.getRoleName()
        except Exception:  # the object may be gone by now
            counts["gone"] = counts.get("gone", 0) + 1


def end():
    with open(counts_file, "w") as out:
        for kind, count in sorted(counts.items()):
            out.write("%s\t%d\n" % (kind, count))
    pyatspi.Registry.stop()
    return GLib.SOURCE_REMOVE


pyatspi.Registry.registerEventListener(on_event, *EVENTS)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, end)
with open(ready_file, "w"):
    pass
pyatspi.Registry.start()
