#!/usr/bin/env bash
# CPU the program uses with its window shown, active and untouched, as a percentage of one core
# averaged over a span (60 s by default), under Xvfb with a window manager (openbox).
#   bench/idle_cpu.sh <build folder> <night|sunny|plain> [seconds]
set -euo pipefail
build=$1
look=$2
seconds=${3:-60}
program="$build/bin/ostrel"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
command -v openbox >/dev/null || { echo "openbox is missing (apt-get install openbox)" >&2; exit 1; }

data=$(mktemp -d)
display=":$((200 + RANDOM % 600))"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$data"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The look is chosen through the stored theme, as a person would leave it.
case "$look" in
night) mode=dark preset=space_trial nebula=1 ;;
sunny) mode=light preset=sunny_day nebula=1 ;;
plain) mode=dark preset=space_trial nebula=0 ;;
*) echo "look: night, sunny or plain" >&2; exit 1 ;;
esac
mkdir -p "$data/ostrel"
sqlite3 "$data/ostrel/preferences.sqlite" \
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID;
     INSERT INTO prefs VALUES ('theme_mode', 3, '$mode'), ('theme_preset', 3, '$preset'),
                              ('theme_space_nebula_enabled', 1, $nebula);"

# A runtime folder of its own, so no other running instance takes this one's place.
mkdir -m 700 "$data/run"
XDG_RUNTIME_DIR="$data/run" OSTREL_DATA_DIR="$data/ostrel" XDG_DATA_HOME="$data" DISPLAY=$display "$program" >"$data/out.log" 2>&1 &
app=$!
pids+=($app)
# Start-up, then the window is brought to the front as a person would leave it.
sleep 8
window=$(DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -1 || true)
[ -n "$window" ] && DISPLAY=$display xdotool windowactivate "$window" 2>/dev/null || true
sleep 4

kill -0 "$app" 2>/dev/null || { echo "the program ended early:" >&2; cat "$data/out.log" >&2; exit 1; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$app")
sleep "$seconds"
after=$(ticks "$app")
awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" -v look="$look" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s\n", look, 100 * d / hz / s, s }'
