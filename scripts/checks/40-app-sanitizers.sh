#!/usr/bin/env bash
# Every test program of the application, the kit, the core libraries, the
# engine, the stand-ins and the pty libraries under AddressSanitizer and
# UBSan, in one tree (build-asan/). The programs are chosen by their ctest
# label, the folder below tests/ they live in, so a new test program there is
# in this check without an edit here; the screens' programs are left to
# --all-sanitizers (see below). The coroutine-heavy ones are resumed from
# inside their own signals, from timers and through the event loop, where
# lifetime and binding mistakes would hide. Programs run whole, several at a
# time.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/sanitizer_trees.sh

labels=(app kest core engine standins ptyrelay ptyrelay_host)
# The screens' test programs (the shell, its start-up and its menu) run here
# only with TARNWICK_ALL_SANITIZERS=1 (scripts/test --all-sanitizers): they
# are most of this tree's build, and CI's time holds without them.
screens='/tests/app/(ui|startup|menu)/'
configure_sanitizer_tree "$ASAN_TREE" "$ASAN_FLAGS"

# The programs to build and run: "label<TAB>name<TAB>path<TAB>command...".
selected=$(mktemp)
trap 'rm -f "$selected"' EXIT
for label in "${labels[@]}"; do
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    path=$(cut -f2 <<<"$line")
    if [ "${TARNWICK_ALL_SANITIZERS:-0}" != 1 ] && [[ "$path" =~ $screens ]]; then
      continue
    fi
    printf '%s\t%s\n' "$label" "$line" >>"$selected"
  done <"$ASAN_TREE/tests/$label.programs"
done
mapfile -t targets < <(cut -f2 "$selected")
echo "asan: ${#targets[@]} programs$([ "${TARNWICK_ALL_SANITIZERS:-0}" = 1 ] && echo ", the screens' among them" || echo ", the screens' left to --all-sanitizers")"
step "asan build" cmake --build "$ASAN_TREE" -j "$CHECK_JOBS" --target "${targets[@]}"
prebuild_only && exit 0

logs="$ASAN_TREE/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"

# run_program <label> <name> <path> <command it runs under...>
run_program() {
  local label=$1 name=$2 path=$3
  shift 3
  # Qt keeps a few process-lifetime allocations; leaks are looked for only
  # in the Qt-free pty library.
  local options="detect_leaks=0 halt_on_error=1"
  [ "$label" = ptyrelay_host ] && options="detect_leaks=1 halt_on_error=1"
  # The web engine (Chromium inside) frees some of its own objects with
  # another size than it allocated them with; that check stays on for every
  # program without it.
  if readelf -d "$path" | grep -q 'NEEDED.*libQt6WebEngineCore'; then
    options+=" new_delete_type_mismatch=0"
  fi
  # UBSan's vptr check stays on everywhere, with no suppression: Qt Quick
  # hands events on to objects of libraries built without type information
  # (the browser engine's item), so our code, event filters above all,
  # never makes a member call on an object it has not recognised by its
  # address (see kest/src/utils/key_bindings.cpp).
  local start=$SECONDS
  if ASAN_OPTIONS="$options" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
    timeout --kill-after=10 900 "$@" "$path" >"$logs/$name.log" 2>&1; then
    echo "== $ASAN_TREE: $name passed ($((SECONDS - start)) s)"
  else
    echo "== $ASAN_TREE: $name FAILED ($((SECONDS - start)) s)"
    touch "$logs/$name.failed"
    return 1
  fi
}

# Runs the programs, CHECK_JOBS at a time.
run_all() {
  local entry running=0
  count=0
  while IFS=$'\t' read -r -a entry; do
    [ ${#entry[@]} -ge 3 ] || continue
    if [ $running -ge "$CHECK_JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    run_program "${entry[@]}" </dev/null &
    running=$((running + 1))
    count=$((count + 1))
  done <"$selected"
  wait || true
}
step "asan run" run_all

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
