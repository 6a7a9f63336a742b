#!/usr/bin/env python3
"""Fails when two build steps of a Ninja tree copy to the same file.

Ninja refuses two steps that declare the same output, but a copy run after a
link (POST_BUILD) declares none: two such copies to one file run at once when
their links end together, and one of them fails. This reads every step's
command and the files its `cmake -E copy...` commands write.

    one_writer.py <build folder>
"""
import collections
import os
import shlex
import subprocess
import sys

COPIES = ("copy", "copy_if_different", "copy_directory", "copy_directory_if_different")


def written(words):
    """(path, is a folder) written by one `cmake -E <copy> ...` command."""
    command, sources, target = words[0], words[1:-1], words[-1]
    if command.startswith("copy_directory"):
        return [(target, True)]
    if len(sources) > 1 or target.endswith("/") or os.path.isdir(target):
        return [(os.path.join(target, os.path.basename(s)), False) for s in sources]
    return [(target, False)]


def main(build):
    steps = subprocess.run(["ninja", "-C", build, "-t", "commands"], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    writers = collections.defaultdict(set)
    folders = []
    for number, step in enumerate(steps):
        cwd = build
        for part in step.split(" && "):
            words = shlex.split(part)
            if len(words) == 2 and words[0] == "cd":
                cwd = os.path.join(cwd, words[1])
            for i in range(len(words) - 2):
                if words[i].endswith("cmake") and words[i + 1] == "-E" and words[i + 2] in COPIES:
                    for path, folder in written(words[i + 2:]):
                        path = os.path.normpath(os.path.join(cwd, path))
                        writers[path].add(number)
                        if folder:
                            folders.append((path, number))
    faults = [f"{path}: written by {len(steps_)} steps" for path, steps_ in writers.items()
              if len(steps_) > 1]
    for folder, number in folders:
        for path, steps_ in writers.items():
            if path.startswith(folder + os.sep) and steps_ - {number}:
                faults.append(f"{path}: inside {folder}, which another step copies")
    for fault in faults:
        print(fault)
    print(f"{len(writers)} copied paths in {len(steps)} steps, {len(faults)} written twice")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
