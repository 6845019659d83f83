#!/usr/bin/env bash
# What the program costs while nobody uses it, side by side with a bare Qt Widgets window with a tray
# icon (bench/idle/bare_tray_window.cpp), both on one private Xvfb display with openbox and a tray
# (trayer), measured at the same moment:
#   - first window: the time from starting a program to its window being mapped and painted (not one
#     flat colour); the two start alternately, BENCH_START_RUNS times each (default 5), one at a time;
#   - shown: the program with Settings open over its backdrop, its window active and untouched, and the
#     bare window beside it: CPU as a percentage of one core over <seconds> (default 60), and private
#     memory (anonymous resident pages, /proc/<pid>/smaps_rollup); beside them the bare window animating
#     a small square in the backdrops' rhythm and frame interval (bare_tray_window --animate), which is
#     what putting frames on screen costs on this machine at all;
#   - hidden: both windows closed to the tray, then the same figures over <seconds>.
#
#   bench/idle_cpu.sh <build folder> [seconds]
#
# The build folder holds bin/ostrel and bench/bare_tray_window (configure with -DOSTREL_BUILD_BENCH=ON,
# Release). BENCH_LOOKS chooses the backdrops (default "sunny night"; "plain" is none). OSTREL_PROGRAM
# measures another build of the program against the same bare window; BENCH_SHOTS names a folder for a
# picture of each measured window. Nothing here moves the pointer:
# Settings is opened from the keyboard, the windows are activated and closed as a window manager does.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 <build folder> [seconds]" >&2; exit 64; }
build=$(cd "$1" && pwd)
seconds=${2:-60}
program=${OSTREL_PROGRAM:-$build/bin/ostrel}
bare=$build/bench/bare_tray_window
for tool in Xvfb openbox trayer sqlite3 python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -x "$bare" ] || { echo "no bare window at $bare (build the bare_tray_window target)" >&2; exit 1; }

work=$(mktemp -d /tmp/ostrel-idle.XXXXXX)
display=":$((200 + RANDOM % 600))"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
DISPLAY=$display trayer --edge bottom --align right --widthtype pixel --width 64 --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 2

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
DISPLAY=$display python3 - "$program" "$bare" "$work" "$seconds" "${BENCH_LOOKS:-sunny night}" \
    "${BENCH_START_RUNS:-5}" <<'PYTHON'
import ctypes
import ctypes.util
import os
import statistics
import struct
import subprocess
import sys
import time
import zlib

program, bare, work, seconds, looks, start_runs = sys.argv[1:7]
seconds, start_runs = float(seconds), int(start_runs)
HZ = os.sysconf("SC_CLK_TCK")

# --- a few Xlib and XTest calls, through ctypes ----------------------------------------------------
x = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
Window = ctypes.c_ulong
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)  # a window may vanish between two requests
x.XSetErrorHandler(ignore_errors)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


dpy = x.XOpenDisplay(os.environ["DISPLAY"].encode())
root = x.XDefaultRootWindow(dpy)
atom = lambda name: x.XInternAtom(dpy, name, 0)
NET_WM_PID, NET_ACTIVE_WINDOW = atom(b"_NET_WM_PID"), atom(b"_NET_ACTIVE_WINDOW")
WM_PROTOCOLS, WM_DELETE_WINDOW = atom(b"WM_PROTOCOLS"), atom(b"WM_DELETE_WINDOW")


def children(window):
    r, p, kids, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x.XQueryTree(dpy, window, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    found = [kids[i] for i in range(n.value)]
    if kids:
        x.XFree(kids)
    return found


def window_pid(window):
    kind, fmt, items, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(dpy, window, NET_WM_PID, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value else None
    x.XFree(data)
    return pid


def find_window(title, pid):
    stack = [root]
    while stack:
        for window in children(stack.pop()):
            name = ctypes.c_char_p()
            if x.XFetchName(dpy, window, ctypes.byref(name)) and name.value is not None:
                match = name.value == title
                x.XFree(name)
                if match and window_pid(window) == pid:
                    return window
            stack.append(window)
    return None


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def pixels(window):
    """The window's client area as 32-bit BGRX rows (width, height, bytes), or None while unmapped."""
    image = x.XGetImage(dpy, window, 0, 0, 1280, 720, 0xFFFFFFFF, 2)
    if not image:
        return None
    try:
        shot = ctypes.cast(image, ctypes.POINTER(XImage)).contents
        if shot.bits_per_pixel != 32:
            sys.exit("expected a 24-bit display")
        return shot.width, shot.height, shot.bytes_per_line, ctypes.string_at(shot.data, shot.bytes_per_line * shot.height)
    finally:
        x.XDestroyImage(image)


def painted(window):
    """True when the window is mapped and shows more than one colour."""
    shot = pixels(window)
    if shot is None:
        return False
    values = memoryview(shot[3]).cast("I")
    return min(values) != max(values)


def save_png(window, path):
    """The window's picture as a PNG, to see what was measured."""
    shot = pixels(window)
    if shot is None:
        return
    width, height, stride, data = shot
    rows = b"".join(b"\0" + bytes(v for px in range(width) for v in (data[y * stride + 4 * px + 2],
                    data[y * stride + 4 * px + 1], data[y * stride + 4 * px])) for y in range(height))
    chunk = lambda tag, body: struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def client_message(target, window, message_type, data, mask):
    event = ClientMessage(type=33, send_event=1, window=window, message_type=message_type, format=32)
    for i, value in enumerate(data):
        event.data[i] = value
    x.XSendEvent(dpy, target, 0, mask, ctypes.byref(event))
    x.XFlush(dpy)


def activate(window):
    # As a pager asks the window manager (source 2).
    client_message(root, window, NET_ACTIVE_WINDOW, [2, 0, 0], (1 << 19) | (1 << 20))


def close(window):
    # As the window manager's close does.
    client_message(window, window, WM_PROTOCOLS, [WM_DELETE_WINDOW, 0], 0)


def key(name):
    code = x.XKeysymToKeycode(dpy, x.XStringToKeysym(name))
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x.XSync(dpy, 0)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def anonymous_mb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Anonymous:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


# --- the programs ----------------------------------------------------------------------------------
LOOKS = {"night": ("dark", "space_trial", 1), "sunny": ("light", "sunny_day", 1), "plain": ("dark", "space_trial", 0)}


def prepare_data(look, name):
    mode, preset, nebula = LOOKS[look]
    data = os.path.join(work, name)
    os.makedirs(os.path.join(data, "ostrel"))
    os.makedirs(os.path.join(data, "run"), mode=0o700)
    subprocess.run(["sqlite3", os.path.join(data, "ostrel", "preferences.sqlite"),
                    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID;"
                    "INSERT INTO prefs VALUES ('theme_mode', 3, '%s'), ('theme_preset', 3, '%s'),"
                    " ('theme_space_nebula_enabled', 1, %d), ('onboarding_completed', 1, 1),"
                    " ('windows_tracking_setup_completed', 1, 1),"
                    " ('language_code', 3, 'en');" % (mode, preset, nebula)], check=True)
    return data


class Running:
    def __init__(self, kind, look, tag):
        self.kind = kind
        env = dict(os.environ)
        if kind == "ostrel":
            data = prepare_data(look, tag)
            env.update(XDG_RUNTIME_DIR=os.path.join(data, "run"), OSTREL_DATA_DIR=os.path.join(data, "ostrel"),
                       XDG_DATA_HOME=data)
            self.title, command = b"Ostrel", [program]
        elif kind == "animated":
            self.title, command = b"Bare animated", [bare, "--animate"]
        else:
            self.title, command = b"Bare", [bare]
        self.log = open(os.path.join(work, tag + ".log"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def wait_first_frame(self, limit=30):
        while time.monotonic() - self.started < limit:
            if self.process.poll() is not None:
                sys.exit("%s ended early; see %s" % (self.kind, self.log.name))
            if self.window is None:
                self.window = find_window(self.title, self.process.pid)
            if self.window is not None and painted(self.window):
                return (time.monotonic() - self.started) * 1000
            time.sleep(0.002)
        sys.exit("%s showed no window within %d s" % (self.kind, limit))

    def end(self):
        self.process.kill()
        self.process.wait()
        self.log.close()


def measure(programs, span):
    before = {p.kind: cpu_ticks(p.process.pid) for p in programs}
    time.sleep(span)
    return {p.kind: 100.0 * (cpu_ticks(p.process.pid) - before[p.kind]) / HZ / span for p in programs}


for look in looks.split():
    print("\n== %s backdrop ==" % look)
    firsts = {"bare": [], "ostrel": []}
    for run in range(start_runs):
        for kind in ("bare", "ostrel"):
            p = Running(kind, look, "%s-start-%s-%d" % (look, kind, run))
            firsts[kind].append(p.wait_first_frame())
            time.sleep(1)
            p.end()
    b, o = statistics.median(firsts["bare"]), statistics.median(firsts["ostrel"])
    print("first window (median of %d): program %.0f ms, bare window %.0f ms (%.2fx)" % (start_runs, o, b, o / b))

    bare_window = Running("bare", look, "%s-idle-bare" % look)
    bare_window.wait_first_frame()
    animated = Running("animated", look, "%s-idle-animated" % look)
    animated.wait_first_frame()
    app = Running("ostrel", look, "%s-idle-ostrel" % look)
    app.wait_first_frame()
    time.sleep(3)
    activate(app.window)
    time.sleep(1)
    key(b"Tab")  # the home screen's first button is its menu, whose first entry is Settings
    key(b"space")
    time.sleep(1)
    key(b"space")
    time.sleep(2)
    activate(app.window)
    time.sleep(10)  # past the screen's first loads and the first still span
    if os.environ.get("BENCH_SHOTS"):
        save_png(app.window, os.path.join(os.environ["BENCH_SHOTS"], "idle_%s_settings.png" % look))
    both = [app, bare_window]
    shown = measure(both + [animated], seconds)
    shown_mb = {p.kind: anonymous_mb(p.process.pid) for p in both}
    print("shown, active, Settings open, %.0f s: program %.2f %% of a core, bare window %.2f %%" %
          (seconds, shown["ostrel"], shown["bare"]))
    print("  bare window animating a square in the same bursts: %.2f %%" % shown["animated"])
    animated.end()
    print("  private memory shown: program %.1f MB, bare window %.1f MB" % (shown_mb["ostrel"], shown_mb["bare"]))

    close(app.window)
    close(bare_window.window)
    time.sleep(5)
    hidden = measure(both, seconds)
    hidden_mb = {p.kind: anonymous_mb(p.process.pid) for p in both}
    print("hidden in the tray, %.0f s: program %.3f %% of a core, bare window %.3f %%" %
          (seconds, hidden["ostrel"], hidden["bare"]))
    print("  private memory hidden: program %.1f MB, bare window %.1f MB (+%.1f MB)" %
          (hidden_mb["ostrel"], hidden_mb["bare"], hidden_mb["ostrel"] - hidden_mb["bare"]))
    for p in both:
        p.end()
    sys.stdout.flush()
PYTHON
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
