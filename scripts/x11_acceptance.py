#!/usr/bin/env python3
"""Runs the built program on a private X server with openbox and real X clients, and reports what it stored.

    scripts/x11_acceptance.py usage   [--build DIR] [--seconds 35]
        Types in xterm, then clicks in xeyes, ends the program with SIGTERM, starts it once more briefly and
        prints the usage sessions it keeps.
    scripts/x11_acceptance.py blocked [--build DIR] [--seconds 35]
        The same on a store that marks the device as managed, with a rule blocking xterm: xterm must get no
        usage session while it is in front; xeyes is recorded as before.
    scripts/x11_acceptance.py backend [--build DIR] --port PORT
        Needs a build configured with -DOSTREL_API_BASE_URLS=http://127.0.0.1:PORT and
        -DOSTREL_DEFAULT_API_BASE_URL=http://127.0.0.1:PORT. Starts the program against a small stand-in
        backend on that port, then with it down, then with it up again, and reports what reached it.
    scripts/x11_acceptance.py queues  [--build DIR] --port PORT
        The same build: one entry seeded in each offline queue must reach the stand-in in the first sync
        cycle, in the cycle's order, before the managed-policy request, and leave the store.

Needs Xvfb, openbox, xterm, xeyes, xdotool and xprop. Exits non-zero when a check fails.
"""
import argparse
import hashlib
import http.server
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAILURES = []


def check(condition, text):
    print(("  ok    " if condition else "  FAIL  ") + text, flush=True)
    if not condition:
        FAILURES.append(text)


def process_id(path):
    """The application id the program gives an executable: the short hash of its lower-case path."""
    return "win.process." + hashlib.sha1(path.lower().encode()).hexdigest()[:16]


class Desktop:
    """Xvfb plus openbox on a free display, with helpers around xdotool and xprop."""

    def __init__(self):
        self.procs = []
        for number in range(420, 520):
            if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                    "-displayfd", str(write_fd)], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as ready:
            ready.readline()
        self.spawn(["openbox"])
        self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop_root("_NET_SUPPORTING_WM_CHECK"), 10)

    def spawn(self, argv, env=None, **kwargs):
        proc = subprocess.Popen(argv, env=env or self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                **kwargs)
        self.procs.append(proc)
        return proc

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout.strip()

    def xprop_root(self, prop):
        return self.run("xprop", "-root", prop)

    def active_pid(self):
        out = self.xprop_root("_NET_ACTIVE_WINDOW")
        window = out.split("#")[-1].strip() if "#" in out else ""
        if not window or int(window, 16) == 0:
            return 0
        pid = self.run("xdotool", "getwindowpid", str(int(window, 16)))
        return int(pid) if pid.isdigit() else -1  # -1: active, but without _NET_WM_PID (xeyes)

    def window_of(self, name):
        ids = self.run("xdotool", "search", "--onlyvisible", "--classname", name).split()
        return ids[0] if ids else None

    def activate_by_click(self, name):
        # Brought to the front first: the program's own window may lie over it.
        window = self.window_of(name)
        self.run("xdotool", "windowactivate", "--sync", window)
        self.run("xdotool", "mousemove", "--window", window, "60", "60", "click", "1")
        return window

    @staticmethod
    def wait_for(predicate, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if predicate():
                return True
            time.sleep(0.2)
        return False

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


class Program:
    """The ostrel program with its own home, data folder and output log."""

    def __init__(self, desktop, build, home):
        self.desktop = desktop
        self.binary = os.path.join(build, "bin", "ostrel")
        self.home = home
        self.store = os.path.join(home, "data", "preferences.sqlite")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(desktop.env, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, "xdg"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"), OSTREL_DATA_DIR=os.path.join(home, "data"),
                        QT_QPA_PLATFORM="xcb")
        self.proc = None
        self.runs = 0
        self.output = b""

    def start(self):
        self.runs += 1
        self.log = open(os.path.join(self.home, f"run{self.runs}.log"), "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        shown = self.desktop.wait_for(lambda: self.desktop.run("xdotool", "search", "--onlyvisible", "--name",
                                                               "^Ostrel$") != "", 30)
        self.first_frame = time.monotonic()
        return shown

    def terminate(self, sig=signal.SIGTERM, timeout=20):
        began = time.monotonic()
        self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.log.close()
        with open(self.log.name, "rb") as f:
            self.output += f.read()
        return code, time.monotonic() - began

    def value(self, key):
        if not os.path.exists(self.store):
            return None
        db = sqlite3.connect(f"file:{self.store}?mode=ro", uri=True, timeout=5)
        try:
            row = db.execute("SELECT value FROM prefs WHERE key = ?", (key,)).fetchone()
        finally:
            db.close()
        return row[0] if row else None

    def seed(self, values):
        os.makedirs(os.path.dirname(self.store), mode=0o700, exist_ok=True)
        db = sqlite3.connect(self.store)
        db.execute("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
                   "WITHOUT ROWID")
        for key, value in values.items():
            kind = 1 if isinstance(value, bool) else 2 if isinstance(value, int) else 3
            db.execute("INSERT OR REPLACE INTO prefs VALUES (?, ?, ?)", (key, kind, int(value) if kind < 3 else value))
        db.commit()
        db.close()
        os.chmod(self.store, 0o600)

    def sessions(self):
        return json.loads(self.value("windows_usage_sessions_json") or "[]")


def type_for(desktop, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop.run("xdotool", "type", "--delay", "120", "typing in xterm ")


def click_for(desktop, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop.run("xdotool", "click", "--repeat", "5", "--delay", "200", "1")


def start_clients(desktop):
    desktop.xterm = desktop.spawn(["xterm", "-geometry", "80x20+0+0"])
    # xeyes declines keyboard focus unless told otherwise, so no window manager would ever make it the
    # active window; "input: true" makes it an ordinary application. Unshaped, a click anywhere in it
    # lands on it rather than between the eyes.
    desktop.spawn(["xeyes", "-xrm", "*input: true", "+shape", "-geometry", "300x300+700+100"])
    ok = desktop.wait_for(lambda: desktop.window_of("xterm") and desktop.window_of("xeyes"), 10)
    check(bool(ok), "xterm and xeyes are shown")


def describe(session):
    keys = ("package_name", "app_name", "executable_path", "duration_seconds", "keyboard_press_count",
            "mouse_click_count", "mouse_move_count", "source")
    return ", ".join(f"{k}={session.get(k)}" for k in keys if k in session)


def use_xterm_then_xeyes(desktop, program, seconds, watch=None):
    desktop.activate_by_click("xterm")
    xterm_active = desktop.wait_for(lambda: desktop.active_pid() == desktop.xterm.pid, 5)
    check(xterm_active, "xterm is the active window")
    began = time.monotonic()
    typer = threading.Thread(target=type_for, args=(desktop, seconds))
    typer.start()
    while typer.is_alive():
        if watch:
            watch("xterm")
        typer.join(1)
    print(f"  typed in xterm for {time.monotonic() - began:.1f} s", flush=True)
    desktop.activate_by_click("xeyes")
    check(desktop.wait_for(lambda: desktop.active_pid() == -1, 5), "xeyes is the active window")
    began = time.monotonic()
    clicker = threading.Thread(target=click_for, args=(desktop, seconds))
    clicker.start()
    while clicker.is_alive():
        if watch:
            watch("xeyes")
        clicker.join(1)
    print(f"  clicked in xeyes for {time.monotonic() - began:.1f} s", flush=True)


def second_run(program):
    check(program.start(), "second run shows its window")
    time.sleep(3)
    code, took = program.terminate()
    check(code == 0, f"second run ends with 0 on SIGTERM (got {code}, {took:.2f} s)")


def scenario_usage(desktop, program, args):
    start_clients(desktop)
    check(program.start(), "program shows its window")
    use_xterm_then_xeyes(desktop, program, args.seconds)
    code, took = program.terminate()
    check(code == 0, f"SIGTERM ends the program with 0 (got {code}, {took:.2f} s)")
    check(program.value("windows_usage_open_session_json") is None, "no open-session checkpoint left after SIGTERM")
    second_run(program)
    sessions = program.sessions()
    print(f"  {len(sessions)} stored sessions:")
    for s in sessions:
        print("    " + describe(s))
    for name, path, counter in (("xterm", "/usr/bin/xterm", "keyboard_press_count"),
                                ("xeyes", "/usr/bin/xeyes", "mouse_click_count")):
        ids = [s for s in sessions if s.get("package_name") == process_id(path)]
        check(bool(ids), f"a session of {name} under {process_id(path)}")
        check(any(s.get("source") == "windows_foreground_input" for s in ids),
              f"{name}'s session has source windows_foreground_input")
        check(sum(int(s.get(counter, 0)) for s in ids) > 0, f"{name}'s sessions count {counter}")


def scenario_blocked(desktop, program, args):
    xterm_id = process_id("/usr/bin/xterm")
    program.seed({
        "connected_access_managed": True,
        "connected_access_policy_apps_json": json.dumps(
            [{"package_name": xterm_id, "display_name": "XTerm", "blocked": True}]),
        "connected_access_policy_global_json": json.dumps({"hard_block_enabled": True}),
    })
    start_clients(desktop)
    desktop.activate_by_click("xterm")
    check(desktop.wait_for(lambda: desktop.active_pid() == desktop.xterm.pid, 5),
          "xterm is in front before the program starts")
    check(program.start(), "program shows its window")
    desktop.activate_by_click("xterm")
    seen = {"xterm": set(), "xeyes": set()}

    def watch(front):
        checkpoint = program.value("windows_usage_open_session_json")
        seen[front].add(json.loads(checkpoint).get("package_name") if checkpoint else None)

    use_xterm_then_xeyes(desktop, program, args.seconds, watch)
    print(f"  open sessions seen while xterm was in front: {sorted(map(str, seen['xterm']))}")
    print(f"  open sessions seen while xeyes was in front: {sorted(map(str, seen['xeyes']))}")
    check(xterm_id not in seen["xterm"] | seen["xeyes"], "no open session of xterm at any time")
    code, took = program.terminate()
    check(code == 0, f"SIGTERM ends the program with 0 (got {code}, {took:.2f} s)")
    sessions = program.sessions()
    print(f"  {len(sessions)} stored sessions:")
    for s in sessions:
        print("    " + describe(s))
    check(not any(s.get("package_name") == xterm_id for s in sessions), "no stored session of xterm")
    check(any(s.get("package_name") == process_id("/usr/bin/xeyes") for s in sessions), "xeyes is recorded")
    events = json.loads(program.value("pending_product_events_json") or "[]")
    attempts = [e for e in events if e.get("event_name") == "blocked_launch_attempt"]
    print(f"  queued product events: {[e.get('event_name') for e in events]}")
    check(any(e.get("properties", {}).get("app_id") == xterm_id for e in attempts),
          "a blocked-launch attempt of xterm is queued for the backend")


class Backend(http.server.ThreadingHTTPServer):
    """Answers the device bootstrap and accepts everything else with an empty object; logs every request."""

    allow_reuse_address = True

    def __init__(self, port):
        self.requests = []
        super().__init__(("127.0.0.1", port), BackendHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def stop(self):
        self.shutdown()
        self.server_close()


class BackendHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.requests.append((time.monotonic(), self.command, self.path, dict(self.headers), body))
        if self.path.startswith("/auth/device/bootstrap"):
            reply = {"access_token": "stand-in-token-7f3a9c", "bootstrap_secret": "stand-in-secret-51d2e0"}
        else:
            reply = {}
        data = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _answer


def product_events(requests):
    names = []
    for _, method, path, _, body in requests:
        if method == "POST" and path.startswith("/metrics/product_events"):
            try:
                payload = json.loads(body)
            except ValueError:
                continue
            items = payload.get("events", payload if isinstance(payload, list) else [payload])
            names += [e.get("event_name") for e in items if isinstance(e, dict)]
    return names


def scenario_backend(desktop, program, args):
    print("  run 1: backend up")
    backend = Backend(args.port)
    check(program.start(), "program shows its window")
    Desktop.wait_for(lambda: "app_opened" in product_events(backend.requests), 10)
    time.sleep(1)
    code, _ = program.terminate()
    backend.stop()
    for at, method, path, headers, _ in backend.requests:
        print(f"    +{at - program.first_frame:6.2f} s {method} {path} X-Device-Platform={headers.get('X-Device-Platform')}")
    boot = [r for r in backend.requests if r[1] == "POST" and r[2].startswith("/auth/device/bootstrap")]
    check(bool(boot) and boot[0][0] - program.first_frame <= 3.0, "POST /auth/device/bootstrap within 3 s of the window")
    check(bool(boot) and boot[0][3].get("X-Device-Platform") == "windows", "bootstrap says X-Device-Platform windows")
    opened = [r for r in backend.requests if r[2].startswith("/metrics/product_events") and b"app_opened" in r[4]]
    check(bool(opened) and opened[0][0] - program.first_frame <= 3.0, "app_opened posted within 3 s of the window")
    check(code == 0, f"first run ends with 0 (got {code})")

    print("  run 2: backend down")
    check(program.start(), "program shows its window")
    time.sleep(5)
    pending = json.loads(program.value("pending_product_events_json") or "[]")
    print(f"    pending events: {[e.get('event_name') for e in pending]}")
    check(any(e.get("event_name") == "app_opened" for e in pending), "app_opened waits in pending_product_events_json")
    code, _ = program.terminate()
    check(code == 0, f"second run ends with 0 (got {code})")
    # The same event within 15 s of a queued one counts as a repeat and is dropped: start apart from it.
    queued_at = max([e.get("occurred_at_ms", 0) for e in pending] or [0]) / 1000
    time.sleep(max(0.0, queued_at + 16 - time.time()))

    print("  run 3: backend up again")
    backend = Backend(args.port)
    check(program.start(), "program shows its window")
    Desktop.wait_for(lambda: product_events(backend.requests).count("app_opened") >= 2, 10)
    time.sleep(3)
    code, _ = program.terminate()
    backend.stop()
    names = product_events(backend.requests)
    print(f"    events posted: {names}")
    check(names.count("app_opened") == 2, "both app_opened events posted, each once")
    pending = json.loads(program.value("pending_product_events_json") or "[]")
    check(not any(e.get("event_name") == "app_opened" for e in pending), "nothing left pending")
    check(code == 0, f"third run ends with 0 (got {code})")

    for secret in (b"stand-in-token-7f3a9c", b"stand-in-secret-51d2e0"):
        check(secret not in program.output, f"{secret.decode()[:14]}… never appears in the program's output")


def scenario_queues(desktop, program, args):
    """One entry in each offline queue; the first sync cycle sends them in its order, then the policy."""
    program.seed({
        "pending_onboarding_json": json.dumps({"language": "en", "age_band": "25_34"}),
        "pending_feedback_json": json.dumps([{"category": "bug", "device_id": "d", "message": "queued"}]),
        "pending_discover_feedback_json": json.dumps([{"section": "helpful", "item_id": "i", "reaction": "like",
                                                       "title": "T", "language": "en"}]),
        "day_planner_pending_ops_json": json.dumps([{"type": "upsert_active",
                                                     "payload": {"run_id": "r1", "current_block_index": 0}}]),
        "pending_ad_metrics_json": json.dumps([{"idempotency_key": "k1", "metric": "tools_open",
                                                "context": "mobile", "retry_count": 0}]),
    })
    backend = Backend(args.port)
    check(program.start(), "program shows its window")
    policy = lambda: any(r[1] == "GET" and r[2].startswith("/connected-access/managed-policy") for r in backend.requests)
    Desktop.wait_for(policy, 20)
    time.sleep(1)
    code, _ = program.terminate()
    backend.stop()
    wanted = [("POST", "/onboarding"), ("POST", "/feedback"), ("POST", "/discover/feedback"),
              ("PUT", "/planner/active"), ("POST", "/metrics/ad_events"), ("GET", "/connected-access/managed-policy")]
    seen = []
    for at, method, path, _, _ in backend.requests:
        print(f"    +{at - program.first_frame:6.2f} s {method} {path}")
        key = (method, path.split("?")[0])
        if key in wanted and key not in seen:
            seen.append(key)
    check(seen == wanted, f"queues posted in the cycle's order, then the policy (saw {seen})")
    for key in ("pending_onboarding_json", "pending_feedback_json", "pending_discover_feedback_json",
                "day_planner_pending_ops_json", "pending_ad_metrics_json"):
        check(program.value(key) is None, f"{key} is gone from the store")
    check(code == 0, f"run ends with 0 (got {code})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=("usage", "blocked", "backend", "queues"))
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=float, default=35)
    parser.add_argument("--port", type=int, default=18473)
    parser.add_argument("--keep", action="store_true", help="keep the temporary home folder")
    args = parser.parse_args()
    home = tempfile.mkdtemp(prefix="ostrel-acceptance-")
    desktop = Desktop()
    program = Program(desktop, os.path.abspath(args.build), home)
    print(f"{args.scenario}: display {desktop.display}, home {home}", flush=True)
    try:
        globals()["scenario_" + args.scenario](desktop, program, args)
    finally:
        if program.proc and program.proc.poll() is None:
            program.proc.kill()
        desktop.close()
        if not args.keep:
            subprocess.run(["rm", "-rf", home])
    print("FAILED: " + "; ".join(FAILURES) if FAILURES else "all checks passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
