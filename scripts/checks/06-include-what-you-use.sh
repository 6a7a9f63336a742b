#!/usr/bin/env bash
# Fails on a C++ source that compiles only with help: with the precompiled
# header, or with the sources its unity batch puts before it. Each source
# compiles alone (-fsyntax-only) with its target's flags from the build's
# compile_commands.json, less the precompiled header; a unity batch stands for
# the sources it includes. Needs a configured and built tree (generated moc
# and resource headers).
# All sources take about an hour on two cores (some 13 s of CPU each without
# the precompiled header), so by default only those changed against the merge
# base with main (and new ones), and those that include a changed header, are
# checked; sources named as arguments are the only ones checked.
#   TARNWICK_INCLUDE_CHECK=all  every source of the build
#   TARNWICK_CHECK_JOBS=N       compilers at a time (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}

only="$*"
if [ -z "$only" ] && [ "${TARNWICK_INCLUDE_CHECK:-changed}" != all ]; then
  base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || true)
  if [ -z "$base" ]; then
    echo "include check: no merge base with main, so every source is checked"
  else
    changed=$( (git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
                git ls-files --others --exclude-standard '*.cpp' '*.h') | sort -u)
    # A changed header is checked through the sources that include it.
    only=$( (grep '\.cpp$' <<<"$changed" || true
             for header in $(grep '\.h$' <<<"$changed" || true); do
               git grep -l -F "#include \"$header\"" -- '*.cpp' || true
             done) | sort -u)
    if [ -z "$only" ]; then
      echo "include check: no source changed against main"
      exit 0
    fi
  fi
fi

python3 - "$BUILD_DIR" "$only" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys, time

build, only = sys.argv[1], sys.argv[2]
root = os.getcwd()
build_abs = os.path.realpath(build)
wanted = {os.path.join(root, p) for p in only.split()} if only else None

def compile_alone(args, source):
    out, skip = [], False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a in ("-include", "-o", "-c", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if a in ("-Winvalid-pch", "-MD", "-MMD"):
            continue
        out.append(a)
    return out + ["-fsyntax-only", source]

jobs, seen = [], set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    args = entry.get("arguments") or shlex.split(entry["command"])
    file = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if file.startswith(build_abs + os.sep):
        if not re.search(r"/Unity/unity_\d+_cxx\.cxx$", file):
            continue  # moc and resource files are generated
        sources = re.findall(r'^#include "([^"]+)"', open(file).read(), re.M)
    else:
        sources = [file]
    for source in sources:
        if source in seen or (wanted is not None and source not in wanted):
            continue
        seen.add(source)
        jobs.append((source, compile_alone(args, source), entry["directory"]))

def run(job):
    source, command, directory = job
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, done.returncode, done.stderr

started = time.monotonic()
workers = int(os.environ.get("TARNWICK_CHECK_JOBS") or os.cpu_count())
failed = []
with concurrent.futures.ThreadPoolExecutor(workers) as pool:
    for source, code, errors in pool.map(run, jobs):
        if code != 0:
            failed.append(source)
            print(f"{os.path.relpath(source, root)} does not compile alone:")
            print("\n".join(errors.splitlines()[:20]))
print(f"include check: {len(jobs)} sources alone, {len(failed)} failed, "
      f"{time.monotonic() - started:.0f}s with {workers} jobs")
sys.exit(1 if failed else 0)
PY
