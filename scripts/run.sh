#!/usr/bin/env bash
# Installs what the program needs, builds it when needed and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
build=${OSTREL_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ostrel
exec "$build/bin/ostrel" "$@"
