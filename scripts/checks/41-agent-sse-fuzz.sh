#!/usr/bin/env bash
# The agent's event-stream decoder under libFuzzer with ASan and UBSan, for a
# fixed budget (FUZZ_SECONDS, default 5). Needs clang and its fuzzer
# runtime (scripts/packages/fuzz.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-fuzz
mkdir -p "$dir/corpus"
seconds=${FUZZ_SECONDS:-5}
# Seeds: a few well-formed streams.
printf '\x07data: {"type":"a","properties":{"x":[1,2.5,"\\u00e9"]}}\n\n' >"$dir/corpus/event"
printf '\x03: c\r\ndata: {"a":\r\ndata: 1}\r\n\n' >"$dir/corpus/crlf"

clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. $(pkg-config --cflags Qt6Core) \
  tests/app/agent/sse_decoder_fuzz.cpp app/agent/sse_decoder.cpp app/util/ordered_json.cpp \
  $(pkg-config --libs Qt6Core) -o "$dir/agent_sse_fuzz"

ASAN_OPTIONS=detect_leaks=0 "$dir/agent_sse_fuzz" -max_total_time="$seconds" -rss_limit_mb=512 \
  -max_len=65536 "$dir/corpus"
