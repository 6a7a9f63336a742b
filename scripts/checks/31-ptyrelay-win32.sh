#!/usr/bin/env bash
# Cross-compiles the pty session library with mingw-w64 into
# build-ptyrelay-win32/ptyrelay.dll and checks that it exports the session
# interface and imports nothing but system libraries.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-ptyrelay-win32
cmake -S ptyrelay_host -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wno-unused-parameter -Werror" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >/dev/null
cmake --build "$dir" -j "${PTYRELAY_CHECK_JOBS:-3}" --target ptyrelay ptyrelay_c_header_check

dll="$dir/ptyrelay.dll"
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
for name in pty_init_event_posting pty_debug_get_stats pty_session_abandon pty_session_ack_output \
  pty_session_begin_close pty_session_discard_output pty_session_kill pty_session_pid \
  pty_session_release pty_session_resize pty_session_send_signal pty_session_start \
  pty_session_try_write; do
  grep -q "\b$name\b" <<<"$dump" || { echo "missing export $name"; exit 1; }
done
imports=$(grep -i "DLL Name:" <<<"$dump" | awk '{print tolower($3)}' | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
if grep -vqE '^(kernel32|msvcrt|ucrtbase|api-ms-win-.*|advapi32|user32|ntdll)\.dll$' <<<"$imports"; then
  echo "ptyrelay.dll depends on a non-system library"
  exit 1
fi
