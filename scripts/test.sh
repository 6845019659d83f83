#!/usr/bin/env bash
# Installs what the tests need (with the Windows SDK prefix, built once per machine), builds them and
# runs the whole suite, the Windows program's tests under wine included. The native build is made with
# AddressSanitizer (leak check on) and UndefinedBehaviorSanitizer, so every native test also runs under
# them: one native build instead of a plain and a sanitized one keeps a fresh machine's run short.
# OSTREL_SANITIZE_TESTS=0 builds without them. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# A run without the Windows program's tests is not a green run.
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test.sh: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null \
  || { echo "test.sh: wine64 is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
build=${OSTREL_BUILD_DIR:-build}
jobs=${OSTREL_JOBS:-$(nproc)}
sanitize=ON
[ "${OSTREL_SANITIZE_TESTS:-1}" = 0 ] && sanitize=OFF
# Line tables only (-g1): the sanitizers' reports keep their file and line, at a fraction of the full
# debug information's build time and disk.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DOSTREL_WERROR=ON -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_BENCH=ON \
  -DOSTREL_SANITIZE="$sanitize" -DOSTREL_WIN32_CROSS=ON -DOSTREL_WIN32_JOBS="$jobs" \
  -DOSTREL_WINDOWS_SDK="$(scripts/windows-sdk.sh --prefix)" >/dev/null
cmake --build "$build" -j "$jobs"
# The tests' child processes (the program, stub executables) inherit these.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
