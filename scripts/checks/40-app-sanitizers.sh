#!/usr/bin/env bash
# Every test program of the application, the kit, the core libraries, the
# engine and the pty libraries under AddressSanitizer and UBSan, in one tree
# (build-asan/). The programs are chosen by their ctest label, the folder
# below tests/ they live in, so a new test program there is in this check
# without an edit here. The coroutine-heavy ones are resumed from inside their
# own signals, from timers and through the event loop, where lifetime and
# binding mistakes would hide. Programs run whole, several at a time.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/sanitizer_trees.sh

labels=(app kest core engine ptyrelay ptyrelay_host)
configure_sanitizer_tree "$ASAN_TREE" "$ASAN_FLAGS"
targets=()
for label in "${labels[@]}"; do targets+=("tarnwick_tests_$label"); done
cmake --build "$ASAN_TREE" -j "$CHECK_JOBS" --target "${targets[@]}"

logs="$ASAN_TREE/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"

# run_program <label> <name> <path> [VAR=value...]
run_program() {
  local label=$1 name=$2 path=$3
  shift 3
  # Qt keeps a few process-lifetime allocations; leaks are looked for only
  # in the Qt-free pty library.
  local leaks=0
  [ "$label" = ptyrelay_host ] && leaks=1
  local start=$SECONDS
  if env "$@" ASAN_OPTIONS="detect_leaks=$leaks halt_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
    timeout --kill-after=10 1200 "$path" >"$logs/$name.log" 2>&1; then
    echo "== $ASAN_TREE: $name passed ($((SECONDS - start)) s)"
  else
    echo "== $ASAN_TREE: $name FAILED ($((SECONDS - start)) s)"
    touch "$logs/$name.failed"
    return 1
  fi
}

running=0
count=0
for label in "${labels[@]}"; do
  while IFS=$'\t' read -r -a entry; do
    [ ${#entry[@]} -ge 2 ] || continue
    if [ $running -ge "$CHECK_JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    run_program "$label" "${entry[@]}" &
    running=$((running + 1))
    count=$((count + 1))
  done <"$ASAN_TREE/tests/$label.programs"
done
wait || true

status=0
for failed in "$logs"/*.failed; do
  [ -e "$failed" ] || continue
  name=$(basename "$failed" .failed)
  echo "== $ASAN_TREE: output of $name"
  tail -n 300 "$logs/$name.log"
  status=1
done
echo "sanitizers: $count programs run, $([ $status -eq 0 ] && echo "all passed" || echo "some failed")"
exit $status
