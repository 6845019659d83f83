#!/usr/bin/env bash
# Installs what the tests need, builds them and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${OSTREL_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_WERROR=ON -DOSTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
