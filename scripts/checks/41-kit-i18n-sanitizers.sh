#!/usr/bin/env bash
# The kit's text tests under AddressSanitizer and UBSan: locale units are
# loaded by coroutines resumed from timers, and data objects hand out views
# of static tables, where lifetime and binding mistakes would hide.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-kit-i18n-asan
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "${CHECK_JOBS:-2}" --target kest_i18n_tests kest_i18n_loading_tests
# Qt keeps a few process-lifetime allocations; leaks are not what this looks for.
for program in kest_i18n_tests kest_i18n_loading_tests; do
  ASAN_OPTIONS=detect_leaks=0 "$dir/tests/kest/src/i18n/$program"
done
