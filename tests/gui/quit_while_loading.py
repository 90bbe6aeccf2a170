#!/usr/bin/env python3
"""Quitting the window with Ctrl+Q while it reads a heavy Chromium profile.

Starts the program's window under Xvfb on a home whose Chromium store holds
DOMAINS domains of ten cookies each, waits for a moment of the loading (the
window is shown; the program's memory has grown by a part of what the
reading takes), sends Ctrl+Q and waits for the process to end. A process
still running after the deadline fails the check, with its threads' stacks
when gdb is there.

    quit_while_loading.py PROGRAM [DOMAINS]

Runs itself under xvfb-run when no display is set; exits 77 (skipped)
without Xvfb or xdotool.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import test_home  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE_TOOL = os.path.join(HERE, "..", "..", "benchmarks", "program_vs_sqlite_profile.py")
# Generous: a sanitizer build on a busy machine is slow to tear down.
RESEND_AFTER = 15
EXIT_DEADLINE = 60
START_DEADLINE = 120


def wait_for(condition, deadline, what):
    """Polls `condition` until it holds; fails after `deadline` seconds."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def make_home(work, domains):
    home = os.path.join(work, "home")
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(root, "usr/share/applications"))
    os.makedirs(os.path.join(root, "usr/bin"))
    with open(os.path.join(root, "usr/share/applications/chromium.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n")
    executable = os.path.join(root, "usr/bin/chromium")
    with open(executable, "w") as script:
        script.write("#!/bin/sh\necho 'Chromium 156.0.8078.73'\n")
    os.chmod(executable, 0o755)
    profile = os.path.join(home, ".config/chromium/Default")
    os.makedirs(profile)
    with open(os.path.join(profile, "Preferences"), "w") as preferences:
        preferences.write("{}")
    test_home.write_preferences(home)
    subprocess.run([sys.executable, PROFILE_TOOL, "create", os.path.join(profile, "Cookies"), str(domains)],
                   check=True, stdout=subprocess.DEVNULL)
    return home, root


def stacks(pid):
    if not shutil.which("gdb"):
        return "(gdb is not installed: no stacks)"
    result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
                            capture_output=True, text=True, timeout=120)
    return result.stdout[-6000:]


def open_windows(pid):
    """The titles of the process's visible windows (a notice box blocks the keys)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return [subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
            for window in ids]


def quit_at(program, home, root, moment, window_env):
    """Starts the window, waits for `moment`, sends Ctrl+Q; answers the seconds to exit."""
    env = dict(window_env, QUILLMOOR_ROOT=root)
    errors = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([program, "--home", home, "--layout", "linux"], env=env,
                               stdout=subprocess.DEVNULL, stderr=errors)
    try:
        window = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name", "^Quillmoor$"],
            capture_output=True, text=True).stdout.split(), START_DEADLINE, "the window to show")[0]
        shown_kb = resident_kb(process.pid)
        if moment == "reading":
            # A part of the reading is done: the process has grown.
            wait_for(lambda: process.poll() is not None or resident_kb(process.pid) > shown_kb + 20_000,
                     START_DEADLINE, "the reading to grow the process")
        if process.poll() is not None:
            raise RuntimeError(f"the program ended by itself (status {process.returncode})")
        sent = time.monotonic()
        # Xvfb has no window manager: the window is given the keyboard focus
        # itself, and the keys are typed as a keyboard would (XTEST).
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
        try:
            try:
                process.wait(timeout=RESEND_AFTER)
            except subprocess.TimeoutExpired:
                # Without a window manager the focus can move to the home
                # page's web view as it starts, and a key typed at that moment
                # reaches nobody: type it once more, the deadline still counts
                # from the first.
                print(f"Ctrl+Q typed again after {RESEND_AFTER} s ({moment})", file=sys.stderr)
                subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
                process.wait(timeout=EXIT_DEADLINE - RESEND_AFTER)
        except subprocess.TimeoutExpired:
            print(f"FAILED: still running {EXIT_DEADLINE} s after Ctrl+Q ({moment})", file=sys.stderr)
            print("its windows:", open_windows(process.pid), file=sys.stderr)
            print(stacks(process.pid), file=sys.stderr)
            return None
        seconds = time.monotonic() - sent
        if process.returncode != 0:
            # A crash on the way out leaves a crash log, and the next start
            # opens with its notice.
            errors.seek(0)
            print(f"FAILED: ended with status {process.returncode} after Ctrl+Q ({moment})\n"
                  + errors.read()[-12000:], file=sys.stderr)
            return None
        return seconds
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("xdotool") or not shutil.which("xvfb-run"):
        print("xdotool and xvfb-run are needed (scripts/install-deps installs them)", file=sys.stderr)
        return 77
    if not os.environ.get("DISPLAY"):
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:]).returncode
    program = sys.argv[1]
    domains = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    window_env = {key: value for key, value in os.environ.items()
                  if key not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    window_env.update(LC_ALL="C.UTF-8", LANG="C.UTF-8")
    # On a sanitizer build: the web engine's own faults (a sized delete of
    # the wrong size as a page goes, allocations left at exit) are not this
    # check's business; the in-process window tests switch off the same.
    window_env["ASAN_OPTIONS"] = window_env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:new_delete_type_mismatch=0"
    failed = False
    with tempfile.TemporaryDirectory() as work:
        home, root = make_home(work, domains)
        for moment in ("shown", "reading"):
            seconds = quit_at(program, home, root, moment, window_env)
            if seconds is None:
                failed = True
            else:
                print(f"Ctrl+Q when {moment}: ended after {seconds:.2f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
