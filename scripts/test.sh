#!/usr/bin/env bash
# Installs what the tests need (with the Windows SDK prefix, built once per machine), builds them and
# runs the whole suite, the Windows program's tests under wine included. With OSTREL_SANITIZE_TESTS=1 it
# runs it a second time (without the Windows host's tests, which run under wine) under AddressSanitizer
# and UndefinedBehaviorSanitizer. Extra arguments go to both ctest runs.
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
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_WERROR=ON -DOSTREL_BUILD_TESTS=ON \
  -DOSTREL_WIN32_CROSS=ON -DOSTREL_WIN32_JOBS="$jobs" -DOSTREL_WINDOWS_SDK="$(scripts/windows-sdk.sh --prefix)" >/dev/null
cmake --build "$build" -j "$jobs"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
if [ "${OSTREL_SANITIZE_TESTS:-0}" != 0 ]; then
  scripts/sanitize.sh "$@" || status=$?
fi
exit "$status"
