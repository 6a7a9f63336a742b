#!/usr/bin/env bash
# The pseudo-terminal client's receive-port core with the session library
# posting from its threads, under ThreadSanitizer, in the library's own TSan
# build (build-tsan/, configured as 30-ptyrelay-sanitizers.sh does).
# Non-zero on any failure or report.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-tsan
flags="-fsanitize=thread -g"
target=tarnwick_ptyrelay_ports_tests
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "${PTYRELAY_CHECK_JOBS:-3}" --target "$target"
echo "== $dir: $target"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$dir/tests/ptyrelay/$target"
