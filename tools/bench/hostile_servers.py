#!/usr/bin/env python3
"""Times silent installations against hostile loopback servers (not a test).

  tools/bench/hostile_servers.py BUILD_DIR [CASE...] [--settings TEXT] [--limit SECONDS]

Runs the Varnu host of BUILD_DIR (bin/editions/varnu_test_facts, with tracking data, so that it asks
the package server) with "--silent" against tests/http_test_server.py, one case after another, and
prints how long each run took, its exit code and the requests it made. Without --settings the
engine's real time-outs and retries apply; --settings passes VN_TEST_NETWORK_SETTINGS (see
desktop/windows/installer/network_settings_from_environment.h). A run still going after --limit
seconds is ended and shown as such, with the times of its requests so far; so is one that is
interrupted (Ctrl-C) or stopped (SIGTERM, SIGHUP), and then the bench ends. A run ends with its
Windows programs. The cases that
send at a pace take it from the lowest transfer rate's window of --settings, or, for the one paced
by the receive time-out, from that (60 s without them).
"""

import argparse
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGE_SERVER = "/netinstaller/Stable"
INSTALLER = "/download/varnu_full.exe"
OVERRIDES = "/prefs"
STATS = "/stats"


def control(port, command, data=None):
    body = json.dumps(data).encode() if data is not None else b""
    request = urllib.request.Request("http://127.0.0.1:%d/__control/%s" % (port, command),
                                     data=body, method="POST" if command != "log" else "GET")
    with urllib.request.urlopen(request) as answer:
        return json.loads(answer.read())


def failure_reasons(log):
    """The "failure_reason" of each attempt, from the statistics that the run posted."""
    reasons = []
    for request in log:
        if request["path"] != STATS:
            continue
        try:
            stats = json.loads(base64.b64decode(request["body_b64"]))
        except ValueError:
            continue
        for fetch in stats.get("fetches", []):
            reasons.append(fetch.get("failure_reason", "").replace("\n", " / ").strip(" /"))
    return reasons


def setting_seconds(settings, name, default_s=60.0):
    """A time of the settings that the engine will use, in seconds."""
    for entry in (settings or "").split(";"):
        key, _, value = entry.partition("=")
        if key.strip() == name:
            return int(value) / 1000.0
    return default_s


def window_seconds(settings):
    """The lowest transfer rate's window that the engine will use."""
    return setting_seconds(settings, "min_transfer_window_ms")


def restarting(window_s, requests=40):
    """Each request a 200 from byte 0 (no validator) with what the last one sent and 4 KiB more, at a
    little more than the lowest rate (5 KiB each 55/60 of its window), then a stall."""
    return [{"status": 200, "body": "{\"a\":\"" + "x" * (i * 4096), "range": "ignore",
             "drip_bytes": 5120, "drip_ms": int(window_s * 1000 * 55 / 60),
             "stall_at": i * 4096, "forever": True} for i in range(1, requests + 1)]


def cases(port, window_s, timeout_s=60.0):
    # A pace given for the real figures (seconds of a 60 s window or time-out), scaled to the
    # settings', in milliseconds.
    def paced(seconds, of=window_s):
        return int(of * 1000 * seconds / 60)

    reply = json.dumps({"installer": "http://127.0.0.1:%d%s" % (port, INSTALLER),
                        "installer_checksum": "0" * 64})
    package = base64.b64encode(b"p" * 100000).decode()
    endless = {"status": 200, "body": "{\"a\":1,", "endless": True, "no_content_length": True}
    return {
        "never-answers": {PACKAGE_SERVER: {"no_answer": True, "forever": True}},
        "headers-then-silence": {PACKAGE_SERVER: {"status": 200, "body": reply,
                                                  "stall_after": 0, "forever": True}},
        "endless-json": {PACKAGE_SERVER: endless},
        "503-always": {PACKAGE_SERVER: {"status": 503}},
        "body-stalls": {PACKAGE_SERVER: {"status": 200, "body": reply},
                        INSTALLER: {"status": 200, "body_b64": package, "stall_at": 1000,
                                    "forever": True}},
        # 1 KiB (WinINet's read buffer) just inside each 60 s receive time-out.
        "body-drips": {PACKAGE_SERVER: {"status": 200, "body": reply},
                       INSTALLER: {"status": 200, "body_b64": package, "drip_bytes": 1024,
                                   "drip_ms": paced(59, timeout_s)}},
        # A little more than the lowest transfer rate (4 KiB within 60 s): 5 KiB every 55 s is
        # never abandoned, so only the response's size limit ends the request.
        "json-above-floor": {PACKAGE_SERVER: {"status": 200, "body": "{\"a\":\"" + "x" * (2 << 20),
                                              "no_content_length": True, "drip_bytes": 5120,
                                              "drip_ms": paced(55)}},
        # Each request starts the reply over and gains 4 KiB on the one before.
        "json-restarts": {PACKAGE_SERVER: restarting(window_s)},
        "body-above-floor": {PACKAGE_SERVER: {"status": 200, "body": reply},
                             INSTALLER: {"status": 200, "body_b64": package, "drip_bytes": 5120,
                                         "drip_ms": paced(55)}},
        "endless-body": {PACKAGE_SERVER: {"status": 200, "body": reply},
                         INSTALLER: {"status": 200, "body_b64": package, "endless": True,
                                     "no_content_length": True}},
        # The run fails at once (the package server's reply over its limit); then the statistics
        # server takes each connection and never answers.
        "stats-never-answer": {PACKAGE_SERVER: endless,
                               STATS: {"no_answer": True, "forever": True}},
    }


def unix_processes():
    """{pid: parent pid} of every process this user can see."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold anything; the fields after it are plain.
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    return parents


def below(pid):
    """The processes below |pid|, however deep."""
    children = {}
    for child, parent in unix_processes().items():
        children.setdefault(parent, []).append(child)
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def windows_programs(marker):
    """The pids of the Wine processes that carry |marker| (NAME=VALUE) in their environment, which
    a run passes to every program it starts. Not the prefix's own processes (its wineserver and
    system programs), which the first run of a prefix starts and which outlive it."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().split(b"\0")[0]
            program = os.path.basename(os.readlink("/proc/%s/exe" % entry))
        except OSError:
            continue
        if marker.encode() not in environment or not program.startswith("wine"):
            continue
        if program.startswith("wineserver") or command.lower().startswith(b"c:\\windows\\"):
            continue
        found.append(int(entry))
    return found


STOPS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


class Stop(Exception):
    """The bench was told to stop (Ctrl-C, SIGTERM, SIGHUP): the run in progress is ended first.
    Without this a SIGTERM ended the bench alone, and the run, in a session of its own, went on."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def on_stop(signum, frame):
    raise Stop(signum)


def end_run(process, marker):
    """Ends a run of the emulator and what it started. The program runs in a session of its own
    below the emulator, so ending the emulator's process group does not reach it: every Unix
    process below the emulator ends at once, as CTest ends an entry at its time limit, and the
    reporter's job among them then ends the installer and whatever it started. A stop that comes
    meanwhile waits until the run has ended; its signal is returned (else None)."""
    signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
    try:
        end_run_now(process, marker)
    finally:
        stopped = None
        while signal.sigpending() & STOPS:
            stopped = signal.sigwait(signal.sigpending() & STOPS)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)
    return stopped


def end_run_now(process, marker):
    for pid in below(process.pid) + [process.pid]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()
    deadline = time.time() + 30
    while windows_programs(marker):
        if time.time() > deadline:
            left = windows_programs(marker)
            print("still running 30 s after the run was ended, now killed: %s" % left, flush=True)
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            break
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("cases", nargs="*")
    parser.add_argument("--settings")
    parser.add_argument("--limit", type=float, default=600)
    args = parser.parse_args()
    for signum in STOPS:
        signal.signal(signum, on_stop)
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="hostile_", dir=os.path.join(build, "bench")
                            if os.path.isdir(os.path.join(build, "bench")) else None)
    print("work folder: %s" % work, flush=True)
    port_file = os.path.join(work, "port")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "http_test_server.py"),
                               "--port-file", port_file], stdout=subprocess.DEVNULL)
    try:
        while not os.path.exists(port_file):
            time.sleep(0.05)
        port = int(open(port_file).read())
        edition = os.path.join(build, "bin", "editions", "varnu_test_facts")
        host_dir = os.path.join(work, "host")
        os.makedirs(host_dir)
        tracking = base64.b64encode(b'{"uuid":"bench"}')
        with open(os.path.join(edition, "installer.exe"), "rb") as f:
            image = f.read()
        with open(os.path.join(host_dir, "installer.exe"), "wb") as f:
            f.write(image + b"VNU" + tracking + len(tracking).to_bytes(4, "little"))
        shutil.copy(os.path.join(edition, "palvert.dll"), host_dir)
        table = cases(port, window_seconds(args.settings),
                      setting_seconds(args.settings, "receive_ms"))
        for name in args.cases or list(table):
            control(port, "reset", {})
            script = dict(table[name])
            script.setdefault(STATS, {"status": 200, "body": "{}"})
            control(port, "script", script)
            case_dir = os.path.join(work, name)
            os.makedirs(os.path.join(case_dir, "temp"))
            # The marker finds the run's Windows programs when it is ended.
            marker = "VN_BENCH_RUN=" + case_dir
            env = dict(os.environ, TMP="Z:" + os.path.join(case_dir, "temp").replace("/", "\\"),
                       TEMP="Z:" + os.path.join(case_dir, "temp").replace("/", "\\"),
                       VN_BENCH_RUN=case_dir)
            if args.settings:
                env["VN_TEST_NETWORK_SETTINGS"] = args.settings
            command = [os.path.join(ROOT, "tools", "wine_run.sh"), build,
                       os.path.join(host_dir, "installer.exe"), "--silent",
                       "--installfolder=Z:" + os.path.join(case_dir, "install").replace("/", "\\"),
                       "--temp-folder=Z:" + os.path.join(case_dir, "downloads").replace("/", "\\"),
                       "--v=1", "--local-stats-server=http://localhost:%d%s" % (port, STATS),
                       "--internal-package-server=http://127.0.0.1:%d%s" % (port, PACKAGE_SERVER),
                       "--local-pref-default-overrides-server=http://127.0.0.1:%d%s" % (port, OVERRIDES)]
            start = time.time()
            # A session of its own: Ctrl-C reaches only this script, which then ends the run.
            process = subprocess.Popen(command, env=env, start_new_session=True)
            stopped = None
            try:
                code = process.wait(timeout=args.limit)
                ended = "%.1f s" % (time.time() - start)
            except subprocess.TimeoutExpired:
                stopped = end_run(process, marker)
                code = None
                ended = "still running after %.0f s" % args.limit
            except Stop as stop:
                stopped = end_run(process, marker) or stop.signum
                code = None
                ended = "%s after %.0f s" % ("interrupted" if stopped == signal.SIGINT else
                                             "stopped by %s" % signal.Signals(stopped).name,
                                             time.time() - start)
            full_log = control(port, "log")
            log = full_log
            if STATS not in table[name]:
                log = [r for r in log if r["path"] != STATS]
            times = ", ".join("%.1f %s" % (r["time"] - start, r["path"].rsplit("/", 1)[-1])
                              for r in log[:12])
            print("%-22s %-28s exit %-4s requests %-4d at %s%s" % (
                name, ended, code, len(log), times, " ..." if len(log) > 12 else ""), flush=True)
            print("%-22s failure reasons: %s" % ("", " | ".join(failure_reasons(full_log))),
                  flush=True)
            if stopped:
                return 128 + stopped
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
