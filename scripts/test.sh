#!/usr/bin/env bash
# Installs what the tests need, builds them and runs the whole suite. With OSTREL_SANITIZE_TESTS=1 it
# runs it a second time (without the Windows host's tests, which run under wine) under AddressSanitizer
# and UndefinedBehaviorSanitizer; that run is not yet clean everywhere, so it is not the default.
# Extra arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${OSTREL_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_WERROR=ON -DOSTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
if [ "${OSTREL_SANITIZE_TESTS:-0}" != 0 ]; then
  scripts/sanitize.sh "$@" || status=$?
fi
exit "$status"
