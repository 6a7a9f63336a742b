#!/usr/bin/env bash
# Cross-compiles the Qt-free Windows sources with mingw-w64 so that a syntax
# or type error in Windows-only code fails the test run on Linux. Compiles
# every tracked *_win32.cpp / *_win32.c together with the portable Qt-free
# sources they run over, then links the Win32 service layer into a small
# program to catch missing definitions.
set -euo pipefail
cd "$(dirname "$0")/../.."

CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
CC=${MINGW_CC:-x86_64-w64-mingw32-gcc-posix}
OUT=build-windows-cross
command -v "$CXX" >/dev/null || { echo "missing $CXX (package g++-mingw-w64-x86-64-posix)"; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
defines=(-DNTDDI_VERSION=0x0A000006 -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE)
cxxflags=(-std=c++20 -Wall -Wextra -Wno-unused-parameter -I. "${defines[@]}")
cflags=(-std=c11 -Wall -Wextra -Wno-unused-parameter -I. "${defines[@]}")

# Portable Qt-free sources that the Windows-only ones depend on.
portable=(app/platform/win32/win32_services.cpp)

mapfile -t windows_only < <(git ls-files --cached --others --exclude-standard \
  '*_win32.cpp' '*_win32.c')

status=0
objects=()
for source in "${portable[@]}" "${windows_only[@]}"; do
  object="$OUT/${source//\//_}.o"
  strict=()
  # The platform layer is kept free of warnings too.
  [[ "$source" == app/platform/* ]] && strict=(-Werror)
  case "$source" in
  *.c) "$CC" "${cflags[@]}" "${strict[@]}" -c "$source" -o "$object" || { echo "failed: $source"; status=1; } ;;
  *) "$CXX" "${cxxflags[@]}" "${strict[@]}" -c "$source" -o "$object" || { echo "failed: $source"; status=1; } ;;
  esac
  objects+=("$object")
done
[ $status -eq 0 ] || exit $status

# The service layer and its function table must link on their own.
cat > "$OUT/link_check.cpp" <<'CPP'
#include "app/platform/win32/win32_services.h"
int main() {
  auto &api = tarnwick::win32::systemApi();
  return tarnwick::win32::installedMemoryBytes(api) ? 0 : 1;
}
CPP
"$CXX" "${cxxflags[@]}" -static "$OUT/link_check.cpp" \
  "$OUT/app_platform_win32_win32_services.cpp.o" \
  "$OUT/app_platform_win32_win32_api_win32.cpp.o" -o "$OUT/link_check.exe"

echo "windows cross-compile: ${#objects[@]} sources compiled, service layer linked"
