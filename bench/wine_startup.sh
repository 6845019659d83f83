#!/usr/bin/env bash
# Start-up time and idle memory of the packaged Windows program under wine, side by side with a bare
# Qt Widgets window built with the same Windows SDK and packaged the same way (bench/wine_bare_window).
#
#   bench/wine_startup.sh [<label>=]<package folder>... [runs]
#
# Several packages (two builds of the program, say "before=<folder> after=<folder>") are measured in the
# same run, each beside the bare window, and shown in columns of their own; a package without a label
# is called by its folder's name ("ostrel.exe" when it is the only one).
#
# Both programs run on one private Xvfb display with openbox, in one private wine prefix that is created
# and warmed before the first measured start (wineboot, a persistent wine server, a resident wine
# process that keeps wine's own services and desktop up, one unmeasured start of each program), so
# neither side pays for wine's set-up. Then:
#   - start-up: the programs start alternately, <runs> times each (default 5), one at a time; the time
#     runs from starting the wine process to the moment its top-level window ("Ostrel" / "Bare") is
#     mapped and its client area is not a flat colour. Each is ended right after. The CPU time its
#     process used until then is shown too: on a busy machine it varies less than the wall-clock time.
#     So is the time from the window's mapping to that moment: what a person sees of a window that has
#     not yet painted (as the mapping is seen at the poll's pace, a few ms are no more than that).
#   - memory: in each of BENCH_IDLE_RUNS rounds (default <runs>) both programs are started and left idle
#     side by side; BENCH_IDLE_SECONDS (default 60) after its first frame, the VmRSS of each program's
#     process is read, and the sum over it and every wine process it started.
#   - rest: in each of BENCH_REST_RUNS rounds (default 1) both programs are started side by side and left
#     alone for 10 s after their first frames; then, over BENCH_REST_SECONDS (default 60), the CPU time
#     of each (its process and every wine process it started) and its private memory at the end (the
#     pages it wrote, as Windows counts private bytes; beside them, clean file pages it alone maps) are
#     read with both shown and idle; then our program is closed to the tray and, after 5 s, read again
#     over the same time while the bare window stays shown.
# Our program hides to the tray on close: it is ended through its tray menu's exit command, as the wine
# tests do; the bare window is closed. Only one of our programs runs at a time (a second one would hand
# over to the first and end): with several packages, the idle and rest rounds take each in turn beside
# a bare window.
#
# BENCH_WINEDEBUG (e.g. +timestamp,+loaddll,+process) traces the measured programs into the run's logs,
# where each run's first-frame moment is written on wine's clock (seconds since boot) to line them up.
# Environment: OSTREL_WINDOWS_SDK (default ~/.cache/ostrel-windows-sdk/prefix), BENCH_BUILD_DIR (default
# build-bench-wine/ in the checkout: the bare window's build, the last run's logs and first-frame PNGs),
# WINE, WINESERVER.
set -euo pipefail

usage() {
    echo "usage: $0 [<label>=]<package folder with ostrel.exe and data/app.dll>... [runs]" >&2
    exit 64
}
labels=() packages=()
runs=5
for argument in "$@"; do
    if [[ "$argument" =~ ^[0-9]+$ ]]; then
        runs=$argument
        continue
    fi
    label=${argument%%=*} folder=${argument#*=}
    [ "$label" = "$argument" ] && label=""
    [ -f "$folder/ostrel.exe" ] && [ -f "$folder/data/app.dll" ] || usage
    folder=$(cd "$folder" && pwd)
    [ -n "$label" ] || label=$(basename "$folder")
    labels+=("$label") packages+=("$folder")
done
[ ${#packages[@]} -ge 1 ] || usage
[ ${#packages[@]} -eq 1 ] && [ "${labels[0]}" = "$(basename "${packages[0]}")" ] && labels[0]=ostrel.exe
idle_runs=${BENCH_IDLE_RUNS:-$runs}
idle_seconds=${BENCH_IDLE_SECONDS:-60}
rest_runs=${BENCH_REST_RUNS:-1}
rest_seconds=${BENCH_REST_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
sdk=${OSTREL_WINDOWS_SDK:-$HOME/.cache/ostrel-windows-sdk/prefix}
out=${BENCH_BUILD_DIR:-$root/build-bench-wine}
wine=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
wineserver=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}

for tool in "$wine" "$wineserver" Xvfb openbox python3 cmake ninja x86_64-w64-mingw32-g++-posix \
    x86_64-w64-mingw32-strip; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -f "$sdk/lib/cmake/Qt6/Qt6Config.cmake" ] || { echo "no Windows SDK in $sdk" >&2; exit 1; }

# The bare window, built with the same SDK and compiler settings as the program.
if [ ! -f "$out/build/build.ninja" ]; then
    cmake -S "$root/bench/wine_bare_window" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOSTREL_WINDOWS_SDK="$sdk" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
fi
ninja -C "$out/build" -j2 >/dev/null

work=$(mktemp -d /tmp/ostrel-winbench.XXXXXX)
xvfb_pid="" openbox_pid="" keeper_pid=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers: neither program needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    exec 9>&-
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null || true
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A copy of each package (another build may replace it meanwhile), and the bare window laid out the same
# way: its executable beside the same Qt libraries, plugins, qt.conf and runtime (the first package's),
# without our program.
for i in "${!packages[@]}"; do
    cp -a "${packages[$i]}" "$work/ostrel$i"
    printf '%s\n' "${labels[$i]}" >>"$work/labels"
done
mkdir -p "$work/bare" "$work/tools"
(cd "$work/ostrel0" && tar cf - --exclude=./ostrel.exe --exclude=./data .) | (cd "$work/bare" && tar xf -)
x86_64-w64-mingw32-strip --strip-unneeded -o "$work/bare/bare_window.exe" "$out/build/bare_window.exe"
cp "$out/build/end_window.exe" "$work/tools/"

# A private display: the first free number from a random start, so parallel runs rarely meet.
n=$((200 + RANDOM % 600))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
# -br: a black root, so an unpainted window never shows the root's pattern as content.
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -br >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
openbox >/dev/null 2>&1 &
openbox_pid=$!

echo "preparing the wine prefix in $WINEPREFIX (display $DISPLAY)" >&2
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# The server stays between programs, and a resident wine process keeps wine's services and desktop
# process running, as Windows' own are: no start below pays for bringing them up.
"$wineserver" -p
mkfifo "$work/keeper"
"$wine" cmd.exe <"$work/keeper" >/dev/null 2>&1 &
keeper_pid=$!
exec 9>"$work/keeper"

mkdir -p "$out/last-run"
rm -f "$out/last-run"/*
python3 - "$wine" "$work" "$out/last-run" "$runs" "$idle_runs" "$idle_seconds" "$rest_runs" "$rest_seconds" <<'PYTHON'
import ctypes
import ctypes.util
import os
import statistics
import struct
import subprocess
import sys
import time
import zlib

wine, work, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
runs, idle_runs, idle_seconds = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
rest_runs, rest_seconds = int(sys.argv[7]), float(sys.argv[8])
prefix = os.environ["WINEPREFIX"]
POLL_S = 0.004


def now():
    # wine's trace timestamps read this clock too
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)

TAG = "OSTREL_BENCH_PROGRAM"

with open(os.path.join(work, "labels")) as listed:
    LABELS = [line.rstrip("\n") for line in listed]
# Our packages, in the order given, then the bare window.
OURS = ["ostrel%d" % i for i in range(len(LABELS))]
PROGRAMS = {
    name: {"dir": os.path.join(work, name), "exe": "ostrel.exe", "title": b"Ostrel", "label": label}
    for name, label in zip(OURS, LABELS)
}
PROGRAMS["bare"] = {"dir": os.path.join(work, "bare"), "exe": "bare_window.exe", "title": b"Bare",
                    "label": "bare window"}
NAMES = OURS + ["bare"]
LABEL_WIDTH = max(11, max(len(label) for label in LABELS))

# --- a few Xlib calls, through ctypes --------------------------------------------------------------
x = ctypes.CDLL(ctypes.util.find_library("X11"))
Window = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    pass


XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                   ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                   ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                   ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                   ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                   ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                   ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                   ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))),
                   ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p),
                   ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]

x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window can vanish between two requests; X errors are expected and ignored.
ignore_errors = ERROR_HANDLER(lambda display, event: 0)
x.XSetErrorHandler(ignore_errors)

dpy = x.XOpenDisplay(os.environ["DISPLAY"].encode())
if not dpy:
    sys.exit("cannot open display " + os.environ["DISPLAY"])
root = x.XDefaultRootWindow(dpy)
NET_WM_PID = x.XInternAtom(dpy, b"_NET_WM_PID", 0)
IS_VIEWABLE = 2
ZPIXMAP = 2


def children(window):
    root_ret, parent_ret = Window(), Window()
    kids = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x.XQueryTree(dpy, window, ctypes.byref(root_ret), ctypes.byref(parent_ret), ctypes.byref(kids),
                        ctypes.byref(count)):
        return []
    result = [kids[i] for i in range(count.value)]
    if kids:
        x.XFree(kids)
    return result


def window_pid(window):
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    items, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(dpy, window, NET_WM_PID, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value else None
    x.XFree(data)
    return pid


def find_window(title, pid):
    """The X window titled `title` that belongs to process `pid` (openbox puts it inside a frame)."""
    stack = [root]
    while stack:
        for window in children(stack.pop()):
            name = ctypes.c_char_p()
            if x.XFetchName(dpy, window, ctypes.byref(name)) and name.value is not None:
                matches = name.value == title
                x.XFree(name)
                if matches and window_pid(window) == pid:
                    return window
            stack.append(window)
    return None


def is_mapped(window):
    attributes = XWindowAttributes()
    return bool(x.XGetWindowAttributes(dpy, window, ctypes.byref(attributes))) and attributes.map_state == IS_VIEWABLE


def painted_frame(window):
    """The window's client area as (width, height, BGRX bytes) when it is mapped and not one flat colour."""
    attributes = XWindowAttributes()
    if not x.XGetWindowAttributes(dpy, window, ctypes.byref(attributes)):
        return None
    if attributes.map_state != IS_VIEWABLE or attributes.width < 2 or attributes.height < 2:
        return None
    image = x.XGetImage(dpy, window, 0, 0, attributes.width, attributes.height, 0xFFFFFFFF, ZPIXMAP)
    if not image:
        return None
    try:
        shot = image.contents
        if shot.bits_per_pixel != 32:
            sys.exit("expected a 32-bit display")
        size = shot.bytes_per_line * shot.height
        data = ctypes.string_at(shot.data, size)
        width, height, stride = shot.width, shot.height, shot.bytes_per_line
    finally:
        image.contents.destroy_image(image)
    # The fourth byte of each pixel is padding: compare colours only.
    first = data[0:3]
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        if row[0::4] != first[0:1] * width or row[1::4] != first[1:2] * width or row[2::4] != first[2:3] * width:
            return width, height, stride, data
    return None


def write_png(path, frame):
    width, height, stride, data = frame
    rows = bytearray()
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        line = bytearray(width * 3)
        line[0::3], line[1::3], line[2::3] = row[2::4], row[1::4], row[0::4]
        rows += b"\0" + line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


# --- processes ----------------------------------------------------------------------------------------
def read_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def private_kb(pid):
    """The process's private memory as Windows counts private bytes, and apart from it the clean pages of
    files that no other process happens to map at the moment.

    Private bytes are the pages the process wrote: its heaps, stacks and pictures, and the pages of its
    binaries it had to copy. Pages read from a binary and never written are the image's on Windows,
    shared by whoever maps it, whichever process touched them first: they are not private bytes there,
    and here they count as private or shared depending on what else runs."""
    dirty = clean = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("Private_Dirty:"):
                    dirty += int(line.split()[1])
                elif line.startswith("Private_Clean:"):
                    clean += int(line.split()[1])
    except OSError:
        return None
    return dirty, clean


def cpu_ms(pid):
    """User and system CPU time the process has used so far."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICKS
    except (OSError, IndexError, ValueError):
        return None


def tagged_processes(name):
    """The program's process and every wine process it started: they inherit its tag."""
    wanted = ("%s=%s" % (TAG, name)).encode()
    mine = ("WINEPREFIX=%s" % prefix).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as env:
                variables = env.read().split(b"\0")
        except OSError:
            continue
        if wanted in variables and mine in variables:
            found.append(int(entry))
    return found


def command_name(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read().split(b"\0")[0].decode(errors="replace").rsplit("\\", 1)[-1]
    except OSError:
        return "?"


class Run:
    def __init__(self, name, number, tagged=True):
        self.name, self.program = name, PROGRAMS[name]
        env = dict(os.environ)
        env["WINEDEBUG"] = os.environ.get("BENCH_WINEDEBUG", "-all")
        if tagged:
            env[TAG] = name
        self.log = open(os.path.join(out_dir, "%s-%s.log" % (name, number)), "wb")
        self.started = now()
        self.process = subprocess.Popen([wine, os.path.join(self.program["dir"], self.program["exe"])],
                                        cwd=self.program["dir"], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.first_frame_ms = None
        self.cpu_ms = None
        self.children = []
        self.frame = None
        self.frame_at = None
        self.mapped_at = None
        self.map_to_frame_ms = None

    def wait_first_frame(self, timeout_s=120):
        window = None
        deadline = self.started + timeout_s
        while now() < deadline:
            if self.process.poll() is not None:
                sys.exit("%s ended before its first frame (code %s); see %s"
                         % (self.program["label"], self.process.returncode, self.log.name))
            if window is None:
                window = find_window(self.program["title"], self.process.pid)
            if window is not None:
                if self.mapped_at is None and is_mapped(window):
                    self.mapped_at = now()
                frame = painted_frame(window)
                if frame is not None:
                    self.frame_at = now()
                    self.map_to_frame_ms = (self.frame_at - (self.mapped_at or self.frame_at)) * 1000
                    self.cpu_ms = cpu_ms(self.process.pid)
                    self.first_frame_ms = (self.frame_at - self.started) * 1000
                    self.frame = frame
                    self.log.write(b"%.3f first frame (window mapped and painted), %.0f ms after the start at %.3f\n"
                                   % (self.frame_at, self.first_frame_ms, self.started))
                    self.log.flush()
                    return self.first_frame_ms
            time.sleep(POLL_S)
        sys.exit("%s showed no painted window in %d s" % (self.program["label"], timeout_s))

    def memory(self):
        own = read_kb(self.process.pid, "VmRSS")
        others = set(tagged_processes(self.name)) - {self.process.pid}
        total = (own or 0) + sum(read_kb(pid, "VmRSS") or 0 for pid in others)
        self.children = sorted(command_name(pid) for pid in others)
        return own, total

    def processes(self):
        return sorted(set(tagged_processes(self.name)) | {self.process.pid})

    def cpu_total_ms(self):
        return sum(cpu_ms(pid) or 0 for pid in self.processes())

    def private_total_kb(self):
        """Private bytes and clean private file pages, over its process and every wine process it started."""
        figures = [private_kb(pid) or (0, 0) for pid in self.processes()]
        return sum(f[0] for f in figures), sum(f[1] for f in figures)

    def end(self):
        which = "bare" if self.name == "bare" else "ostrel"
        subprocess.run([wine, os.path.join(work, "tools", "end_window.exe"), which],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            print("warning: %s did not end within 30 s; killed" % self.program["label"], file=sys.stderr)
            self.process.kill()
            self.process.wait()
        # Until its helpers are gone too, the next start would meet them.
        for _ in range(500):
            if not tagged_processes(self.name):
                break
            time.sleep(0.01)
        self.log.close()


def settle():
    time.sleep(1.0)


# Warm-up: each program once, unmeasured (disk cache, first-start work of the program, wine's caches).
for name in NAMES:
    warm = Run(name, "warmup", tagged=False)
    warm.wait_first_frame()
    time.sleep(3)
    warm.end()
    settle()

def per_program():
    return {name: [] for name in NAMES}


first_frame = per_program()
map_to_frame = per_program()
rss_at_frame = per_program()
cpu_at_frame = per_program()
for number in range(1, runs + 1):
    # Take turns at going first, so none always follows the same one's exit.
    shift = (number - 1) % len(NAMES)
    for name in NAMES[shift:] + NAMES[:shift]:
        run = Run(name, number)
        first_frame[name].append(run.wait_first_frame())
        map_to_frame[name].append(run.map_to_frame_ms)
        rss_at_frame[name].append(run.memory()[0])
        cpu_at_frame[name].append(run.cpu_ms)
        if number == 1:
            write_png(os.path.join(out_dir, "%s-first-frame.png" % name), run.frame)
        print("start %d %-*s first frame %6.0f ms (CPU %5.0f ms), %4.0f ms after its window was mapped"
              % (number, LABEL_WIDTH, run.program["label"], run.first_frame_ms, run.cpu_ms, run.map_to_frame_ms),
              file=sys.stderr)
        run.end()
        settle()

rss_idle = per_program()
rss_idle_total = per_program()
for number in range(1, idle_runs + 1):
    for ours in OURS:
        # Ours and the bare window idle at once: one idle time per round for the two.
        pair = [Run(ours, "idle%d" % number)]
        pair[0].wait_first_frame()
        pair.append(Run("bare", "idle%d-%s" % (number, ours)))
        pair[1].wait_first_frame()
        for run in sorted(pair, key=lambda r: r.frame_at):
            time.sleep(max(0.0, run.frame_at + idle_seconds - now()))
            own, total = run.memory()
            rss_idle[run.name].append(own)
            rss_idle_total[run.name].append(total)
            print("idle %d %-*s VmRSS %6.1f MB (with its wine children %6.1f MB%s)"
                  % (number, LABEL_WIDTH, run.program["label"], own / 1024, total / 1024,
                     ": " + ", ".join(run.children) if run.children else ""), file=sys.stderr)
        for run in pair:
            run.end()
        settle()

# At rest: both shown and idle, then ours hidden in the tray beside the bare window still shown.
rest_cpu = {"shown": per_program(), "hidden": per_program()}
rest_private = {"shown": per_program(), "hidden": per_program()}
rest_clean = {"shown": per_program(), "hidden": per_program()}


def measure_rest(pair, phase):
    before = {run.name: run.cpu_total_ms() for run in pair}
    time.sleep(rest_seconds)
    for run in pair:
        used = run.cpu_total_ms() - before[run.name]
        private, clean = run.private_total_kb()
        rest_cpu[phase][run.name].append(used)
        rest_private[phase][run.name].append(private)
        rest_clean[phase][run.name].append(clean)
        print("rest %-6s %-*s CPU %6.0f ms in %.0f s (%.2f %% of a core), private memory %6.1f MB"
              " (and %.1f MB of clean file pages it alone maps)"
              % (phase, LABEL_WIDTH, run.program["label"], used, rest_seconds, used / rest_seconds / 10,
                 private / 1024, clean / 1024), file=sys.stderr)


for number in range(1, rest_runs + 1):
    for ours in OURS:
        pair = [Run(ours, "rest%d" % number)]
        pair[0].wait_first_frame()
        pair.append(Run("bare", "rest%d-%s" % (number, ours)))
        pair[1].wait_first_frame()
        time.sleep(10)
        measure_rest(pair, "shown")
        subprocess.run([wine, os.path.join(work, "tools", "end_window.exe"), "hide"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        time.sleep(5)
        measure_rest(pair, "hidden")
        for run in pair:
            run.end()
        settle()

COLUMN = max(12, LABEL_WIDTH)


def row(label, values, unit_scale, fmt):
    if any(not values[name] for name in NAMES):
        return
    for kind, pick in (("median", statistics.median), ("min", min)):
        figures = [pick(values[name]) / unit_scale for name in NAMES]
        bare = figures[-1]
        ratios = ["%*.2f" % (COLUMN, a / bare) if bare else "%*s" % (COLUMN, "-") for a in figures[:-1]]
        print("%-34s %-6s %s %s" % (label if kind == "median" else "", kind,
                                    " ".join("%*s" % (COLUMN, fmt % a) for a in figures), " ".join(ratios)))


print()
print("%-34s %-6s %s %s" % ("figure", "", " ".join("%*s" % (COLUMN, PROGRAMS[name]["label"]) for name in NAMES),
                            " ".join("%*s" % (COLUMN, PROGRAMS[name]["label"][:COLUMN - 5] + "/bare") for name in OURS)))
row("start to first frame (ms), n=%d" % runs, first_frame, 1, "%.0f")
row("its CPU time to first frame (ms)", cpu_at_frame, 1, "%.0f")
row("window mapped to first frame (ms)", map_to_frame, 1, "%.0f")
row("VmRSS at first frame (MB), n=%d" % runs, rss_at_frame, 1024, "%.1f")
row("VmRSS after %.0f s idle (MB), n=%d" % (idle_seconds, idle_runs), rss_idle, 1024, "%.1f")
if rss_idle_total != rss_idle:
    row("  with its wine children (MB)", rss_idle_total, 1024, "%.1f")
for phase, label in (("shown", "shown and idle"), ("hidden", "ours hidden in the tray, bare shown")):
    row("%s: CPU in %.0f s (ms), n=%d" % (label, rest_seconds, rest_runs), rest_cpu[phase], 1, "%.0f")
    row("  private memory (MB)", rest_private[phase], 1024, "%.1f")
    row("  its clean file pages (MB)", rest_clean[phase], 1024, "%.1f")
print()
print("start-up: one program at a time, taking turns; idle memory: each of ours beside the bare window, read %.0f s"
      % idle_seconds)
print("after each one's first frame. First frames and logs: %s" % out_dir)
PYTHON
