#!/usr/bin/env bash
# The pseudo-terminal client's receive-port core with the session library
# posting from its threads, under ThreadSanitizer, in the library's own TSan
# tree (build-tsan/, shared with 30-ptyrelay-sanitizers.sh).
# Non-zero on any failure or report.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/sanitizer_trees.sh

target=tarnwick_ptyrelay_ports_tests
configure_sanitizer_tree "$TSAN_TREE" "$TSAN_FLAGS"
step "tsan build" cmake --build "$TSAN_TREE" -j "$CHECK_JOBS" --target "$target"
prebuild_only && exit 0
echo "== $TSAN_TREE: $target"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_TREE/tests/ptyrelay/$target"
