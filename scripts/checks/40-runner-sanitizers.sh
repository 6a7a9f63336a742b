#!/usr/bin/env bash
# The runner connection's tests under AddressSanitizer and UBSan: the client,
# its peer and its channel are resumed from inside their own signals and
# through the event loop, where lifetime mistakes would hide.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-runner-asan
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "${CHECK_JOBS:-2}" --target tarnwick_runner_tests fake_runner
# Qt keeps a few process-lifetime allocations; leaks are not what this looks for.
ASAN_OPTIONS=detect_leaks=0 "$dir/tests/app/runner/tarnwick_runner_tests"
