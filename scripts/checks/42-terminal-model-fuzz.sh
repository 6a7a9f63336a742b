#!/usr/bin/env bash
# The terminal model (with the system's libvterm under it) under libFuzzer,
# for a fixed budget per build (FUZZ_SECONDS, default 5): first with ASan and
# UBSan, then with UBSan alone, since ASan's shadow memory is mapped at the
# low addresses that libvterm's overruns jump to, so they would not fault.
# Needs clang and its fuzzer runtime (scripts/packages/fuzz.txt). The seeds
# and the dictionary are kept in tests/standins/terminal/.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-fuzz/terminal
mkdir -p "$dir/corpus"
seconds=${FUZZ_SECONDS:-5}
tests=tests/standins/terminal

"$(pkg-config --variable=libexecdir Qt6Core)/moc" standins/terminal/terminal_model.h -o "$dir/moc_terminal_model.cpp"
build() {
  clang++ -std=c++20 -O1 -g -fPIC -fsanitize="fuzzer,$1" -fno-sanitize-recover=undefined \
    -I. -I"$dir" $(pkg-config --cflags Qt6Core vterm) \
    "$tests/terminal_model_fuzz.cpp" standins/terminal/terminal_model.cpp standins/terminal/scrollback.cpp \
    $(pkg-config --libs Qt6Core vterm) -o "$2"
}
build address,undefined "$dir/terminal_model_fuzz"
build undefined "$dir/terminal_model_fuzz_plain"

# New inputs go into the first folder; the kept seeds are read from the second.
# libvterm 0.1.4 prints an unknown status request with "%.s" and a length:
# glibc reads nothing for it, ASan's printf check would read the length as a
# string.
for fuzzer in terminal_model_fuzz terminal_model_fuzz_plain; do
  ASAN_OPTIONS=detect_leaks=0:check_printf=0 "$dir/$fuzzer" -max_total_time="$seconds" -rss_limit_mb=1024 \
    -max_len=4096 -dict="$tests/terminal_model_fuzz.dict" "$dir/corpus" "$tests/fuzz_seeds"
done
