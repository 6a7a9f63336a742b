#!/usr/bin/env bash
# Builds only the pty session library and its tests with ThreadSanitizer
# (build-tsan/) and with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/), and runs the tests. Non-zero on any failure or report.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=${PTYRELAY_CHECK_JOBS:-3}
targets=(ptyrelay_host_tests ptyrelay_host_init_tests)

build_and_run() {
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  for test in "${targets[@]}"; do
    echo "== $dir: $test"
    env "$@" "$dir/tests/ptyrelay_host/$test"
  done
}

build_and_run build-tsan "-fsanitize=thread -g" \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build_and_run build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g" \
  ASAN_OPTIONS="detect_leaks=1 halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
