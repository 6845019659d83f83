#!/usr/bin/env bash
# Builds the suite with AddressSanitizer (leak check on) and UndefinedBehaviorSanitizer and runs it under
# them. Extra arguments go to ctest. The Windows host is not part of this build: it is cross-built with
# mingw-w64 and runs under wine, where neither sanitizer exists.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${OSTREL_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=$(nproc)
# The Windows program is left out: none of its tests run here, and scripts/test.sh has built it already.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_WERROR=ON -DOSTREL_BUILD_TESTS=ON \
  -DOSTREL_SANITIZE=ON -DOSTREL_WIN32_CROSS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
# Child processes the tests start (the program, stub executables) inherit these.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
