#!/usr/bin/env bash
# scripts/run and scripts/setup answer --help and an unknown option with their
# usage before they set up, build or start anything: BUILD_DIR names a
# folder where nothing is set up, which a start would first set up.
#   script_usage.sh <source folder>
set -u
root=$1
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
faults=0

expect() {
  local status=$1 text=$2 output got
  shift 2
  output=$(BUILD_DIR="$empty/build" timeout 60 "$@" 2>&1 </dev/null)
  got=$?
  if [ "$got" != "$status" ] || [[ $output != *"$text"* ]] || [ -e "$empty/build" ]; then
    echo "$*: exit $got (expected $status), output:"
    echo "$output"
    faults=$((faults + 1))
  fi
}

expect 0 "usage: scripts/run" "$root/scripts/run" --help
expect 0 "usage: scripts/run" "$root/scripts/run" -h
expect 2 "run: unknown option --bogus" "$root/scripts/run" --bogus
expect 2 "run: unknown option -platform" "$root/scripts/run" -platform offscreen
expect 0 "usage: scripts/setup" "$root/scripts/setup" --help
expect 2 "setup: unknown option --all" "$root/scripts/setup" --all
echo "$faults of 6 answers wrong"
[ "$faults" = 0 ]
