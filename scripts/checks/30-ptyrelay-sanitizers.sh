#!/usr/bin/env bash
# Builds only the pty session library and its tests with ThreadSanitizer
# (build-tsan/) and runs the tests. Non-zero on any failure or report. The
# library's AddressSanitizer run is part of 40-app-sanitizers.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/sanitizer_trees.sh

targets=(ptyrelay_host_tests ptyrelay_host_init_tests)
configure_sanitizer_tree "$TSAN_TREE" "$TSAN_FLAGS"
step "tsan build" cmake --build "$TSAN_TREE" -j "$CHECK_JOBS" --target "${targets[@]}"
prebuild_only && exit 0
for test in "${targets[@]}"; do
  echo "== $TSAN_TREE: $test"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_TREE/tests/ptyrelay_host/$test"
done
