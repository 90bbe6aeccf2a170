#!/usr/bin/env python3
"""Konqueror's cookies through KDE's cookie jar, with and without its server.

A private session bus carries a stand-in for KDE's cookie server (the name
org.kde.kcookiejar5, the object /modules/kcookiejar, the interface
org.kde.KCookieServer with its deleteCookie(domain, fqdn, path, name)): it
records each call and drops the cookie from the jar file, as the server
saves it. While it runs, `clean` removes the tracking cookie through it and
`add` is refused, saying why, with the file untouched; once it is gone,
`add` writes the jar file itself, keeping every other line.

Exit status 77 (skipped) without dbus-daemon or PyGObject's Gio.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import test_home

PYTHON = "/usr/bin/python3"

SERVER = r'''
import sys
from gi.repository import Gio, GLib
jar, calls = sys.argv[1], sys.argv[2]
XML = """<node><interface name="org.kde.KCookieServer">
<method name="deleteCookie"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/></method></interface></node>"""
def call(connection, sender, path, interface, method, parameters, invocation):
    domain, fqdn, cookie_path, name = parameters.unpack()
    with open(calls, "a") as out:
        out.write(f"{domain}|{fqdn}|{cookie_path}|{name}\n")
    lines = open(jar).read().splitlines(True)
    kept = [l for l in lines if not (len(l.split()) > 5 and l.split()[5] == name and f'"{domain}"' in l)]
    open(jar, "w").write("".join(kept))
    invocation.return_value(None)
def acquired(connection, name):
    print("ready", flush=True)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/modules/kcookiejar", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(bus, "org.kde.kcookiejar5", Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.MainLoop().run()
'''

JAR = ("# KDE Cookie File v2\n#\n"
       "[.example.com]\n"
       "www.example.com      \".example.com\"       \"/\"          {e}    0 _ga                  4    tracker\n"
       "www.example.com      \".example.com\"       \"/\"          {e}    0 lang                 4    en\n")


def main():
    if shutil.which("dbus-daemon") is None or subprocess.run(
            [PYTHON, "-c", "from gi.repository import Gio"], capture_output=True).returncode != 0:
        print("dbus-daemon and PyGObject's Gio (python3-gi) are needed", file=sys.stderr)
        sys.exit(77)
    program = sys.argv[1]
    expires = int(time.time()) + 10 * 86400
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        home, root = work / "home", work / "root"
        test_home.write_preferences(home)
        (root / "usr/share/applications").mkdir(parents=True)
        (root / "usr/share/applications/konqbrowser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Konqueror\nExec=konqueror %u\n")
        jar = home / ".local/share/kcookiejar/cookies"
        jar.parent.mkdir(parents=True)
        jar.write_text(JAR.format(e=expires))
        calls = work / "calls"

        address = f"unix:path={work / 'bus'}"
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = None
        try:
            for _ in range(100):
                if (work / "bus").exists():
                    break
                time.sleep(0.05)
            bus_environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
            server = subprocess.Popen([PYTHON, "-c", SERVER, str(jar), str(calls)], stdout=subprocess.PIPE,
                                      text=True, env=bus_environment)
            assert server.stdout.readline().strip() == "ready", "the stand-in server did not start"

            def quillmoor(*arguments, expect=0):
                done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                                      capture_output=True, text=True, timeout=300,
                                      env=dict(bus_environment, QUILLMOOR_ROOT=str(root)))
                assert done.returncode == expect, \
                    f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stdout}\n{done.stderr}"
                return done

            quillmoor("clean")
            assert calls.read_text() == ".example.com|www.example.com|/|_ga\n", calls.read_text()
            assert "_ga" not in jar.read_text() and "lang" in jar.read_text(), jar.read_text()

            before = jar.read_text()
            refused = quillmoor("add", ".example.com", "pref", "compact", "--browser", "Konqueror", expect=1)
            assert "cookie server runs" in refused.stderr + refused.stdout, refused.stderr
            assert jar.read_text() == before

            server.terminate()
            server.wait(timeout=10)
            server = None
            quillmoor("add", ".example.com", "pref", "compact", "--browser", "Konqueror")
            text = jar.read_text()
            assert text.startswith(before), text
            assert any(line.split()[5:8] == ["pref", "4", "compact"] for line in text.splitlines()[len(before.splitlines()):]), text
        finally:
            if server is not None:
                server.terminate()
            daemon.terminate()
            daemon.wait(timeout=10)
    print("Konqueror's cookies change through its cookie server, or in its jar file when none runs")


if __name__ == "__main__":
    main()
