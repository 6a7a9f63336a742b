# Sourced by the sanitizer checks. One configured tree per sanitizer, shared
# by every check that uses it, so a library is compiled once per sanitizer;
# checks build only the targets they run. Debug (-O0, line tables) compiles
# fastest; the compiler cache and the precompiled headers serve these trees
# as they serve the main build.

# CI's tree leaves out UBSan's null and alignment checks: together they cost
# as much compile time as the rest of both sanitizers, a null dereference
# still stops the run with ASan's report, and x86-64 loads any alignment.
# scripts/test --all-sanitizers builds a tree of its own with every check.
# ASan checks memory accesses through calls instead of inline code: the same
# checks, a tenth less compile time.
asan_common="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer --param asan-instrumentation-with-call-threshold=0"
if [ "${TARNWICK_ALL_SANITIZERS:-0}" = 1 ]; then
  ASAN_TREE=build-asan-all
  ASAN_FLAGS="$asan_common"
else
  ASAN_TREE=build-asan
  ASAN_FLAGS="$asan_common -fno-sanitize=alignment,null"
fi
TSAN_TREE=build-tsan
TSAN_FLAGS="-fsanitize=thread"
CHECK_JOBS=${CHECK_JOBS:-$(nproc)}
source scripts/lib/phases.sh

# With TARNWICK_PREBUILD=1 a check only builds what it would run and stops:
# scripts/test builds the trees that way beside the suite, in the time its
# tests leave the processor idle.
prebuild_only() {
  [ "${TARNWICK_PREBUILD:-0}" = 1 ]
}

# step NAME COMMAND...: a timed part of a check, printed but left out of
# scripts/test's table, where the check as a whole is.
step() {
  TARNWICK_PHASE_LOG='' phase "$@"
}

# configure_sanitizer_tree <dir> <flags>
configure_sanitizer_tree() {
  local dir=$1 flags=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
}
