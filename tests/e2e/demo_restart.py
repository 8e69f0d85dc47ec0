#!/usr/bin/python3
"""The bedside demo (scripts/demo.sh) across the program's restart after "Reset Data".

The demo runs a stand-in for the program, written from the program's side of the contract: a
data reset ends the program with the exit code named in VELKOR_RESTART_EXIT_CODE when its caller
sets one, and otherwise the program starts a copy of itself in a session of its own and ends
(exit code 0). The stand-in's first run makes that data reset; its second run waits for the
end, as the program does, ending on SIGINT or SIGTERM.

Judged: the restarted program runs under the demo, with the demo's simulated bed and hospital
service still there; Ctrl-C (SIGINT to the demo's process group, as a terminal sends it) ends
the program, the demo and its peers. Everything stays on loopback.

Usage: demo_restart.py SOURCE_DIR
"""

import configparser
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

STAND_IN = r'''#!/usr/bin/python3
import configparser, os, signal, socket, subprocess, sys, time
log = os.environ["DEMO_CHECK_LOG"]
def note(text):
    with open(log, "a") as f:
        f.write(text + "\n")
if "--set-access-code" in sys.argv:
    sys.stdin.read()
    sys.exit(0)
home = os.environ["HOME"]
ini = configparser.ConfigParser(interpolation=None, delimiters=("=",))
ini.optionxform = str
ini.read(os.path.join(home, ".config", "Velkor", "Velkor.ini"))
link = ini.get("Hospital", "BedSensorDevice", fallback="")
base = ini.get("Hospital", "RestBaseAdress", fallback="")
port = int(base.split(":")[2].split("/")[0]) if base.count(":") >= 2 else 0
def service_up():
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False
peers = "peers=up" if link and os.path.exists(link) and service_up() else "peers=gone"
runs = os.path.join(os.path.dirname(log), "runs")
first = not os.path.exists(runs)
open(runs, "a").close()
note("run %d %s" % (os.getpid(), peers))
if first:
    # "Reset Data": the data go, then the program is started again.
    code = os.environ.get("VELKOR_RESTART_EXIT_CODE", "")
    if code:
        sys.exit(int(code))
    subprocess.Popen([sys.executable] + sys.argv, start_new_session=True,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sys.exit(0)
def end(signum, _frame):
    note("ended %d by %s" % (os.getpid(), signal.Signals(signum).name))
    sys.exit(0)
signal.signal(signal.SIGINT, end)
signal.signal(signal.SIGTERM, end)
deadline = time.time() + 600
while time.time() < deadline:
    time.sleep(0.2)
note("ended %d by timeout" % os.getpid())
'''


def lines(path):
    try:
        with open(path) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def alive(pid):
    """Running (a zombie that nobody reaps has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def main(argv):
    source = os.path.abspath(argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo-restart-") as tmp:
        build = os.path.join(tmp, "build")
        os.makedirs(build)
        program = os.path.join(build, "Velkor")
        with open(program, "w") as f:
            f.write(STAND_IN)
        os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)
        check_log = os.path.join(tmp, "check", "runs.log")
        os.makedirs(os.path.dirname(check_log))
        demo_dir = os.path.join(tmp, "demo")
        env = dict(os.environ)
        env.update({"VELKOR_BUILD_DIR": build, "VELKOR_DEMO_DIR": demo_dir, "DEMO_CHECK_LOG": check_log,
                    # The stand-in needs no display: no Xvfb is started.
                    "DISPLAY": ":velkor-demo-check"})
        env.pop("VELKOR_RESTART_EXIT_CODE", None)
        demo = subprocess.Popen(["bash", os.path.join(source, "scripts", "demo.sh")], cwd=source, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        pids = []
        try:
            runs = lambda: [l for l in lines(check_log) if l.startswith("run ")]
            if not wait_for(lambda: len(runs()) >= 2 or demo.poll() is not None, 120):
                failures.append("the program did not run twice within 120 s: %s" % runs())
            wait_for(lambda: len(runs()) >= 2, 10)
            pids = [int(l.split()[1]) for l in runs()]
            for l in runs():
                if not l.endswith("peers=up"):
                    failures.append("a run without the demo's bed and service: " + l)
            if len(runs()) < 2:
                failures.append("the program was not started again after the data reset")
            if demo.poll() is not None:
                failures.append("the demo ended with the program's first run (exit code %d)" % demo.returncode)
            else:
                # Ctrl-C at the terminal: SIGINT to the demo's process group.
                os.killpg(demo.pid, signal.SIGINT)
                try:
                    demo.wait(60)
                except subprocess.TimeoutExpired:
                    failures.append("the demo did not end within 60 s of Ctrl-C")
                ended = [l for l in lines(check_log) if l.startswith("ended ")]
                if not any(l.endswith("SIGINT") for l in ended):
                    failures.append("Ctrl-C did not reach the restarted program: %s" % ended)
            ini = configparser.ConfigParser(interpolation=None, delimiters=("=",))
            ini.optionxform = str
            ini.read(os.path.join(demo_dir, "home", ".config", "Velkor", "Velkor.ini"))
            base = ini.get("Hospital", "RestBaseAdress", fallback="")
            link = ini.get("Hospital", "BedSensorDevice", fallback="")
            if base.count(":") >= 2:
                port = int(base.split(":")[2].split("/")[0])
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=2).close()
                    failures.append("the demo's hospital service still runs after the end")
                except OSError:
                    pass
            if link and os.path.exists(link):
                failures.append("the demo's bed simulator still runs after the end")
            for pid in pids:
                if not wait_for(lambda: not alive(pid), 10):
                    failures.append("a program (pid %d) still runs after the demo's end" % pid)
        finally:
            # Whatever the outcome, nothing of this check outlives it.
            for pid in pids:
                if alive(pid):
                    os.kill(pid, signal.SIGKILL)
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
            output = demo.stdout.read().decode(errors="replace") if demo.stdout else ""
    if failures:
        print("FAIL: " + "\nFAIL: ".join(failures))
        print("--- demo output ---\n" + output[-3000:])
        return 1
    print("PASS: the demo starts the program again after a data reset and Ctrl-C ends all of it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
