#!/usr/bin/env python3
"""The program on real Chromium and Firefox ESR profiles in a temporary home.

A local web server sets cookies in both browsers on two hosts, while `watch`
shows the two domains as new. Then, as a user would: `list` shows the two groups with both browsers' cookies, `show` one
group, `clean --dry-run` names what would go and changes no store, `clean`
removes it, and the browsers agree: asked for the server's pages again, they
send exactly the cookies that were kept. Afterwards the same cookies are set
again and a schedule with the cookie action, stored with `schedule add`, runs
through `-schedule NAME` and leaves the same result. Last, a group moved to the
trash leaves both browsers, and restoring it brings its cookies back.

Exit status 77 (skipped) when a browser is not installed.
"""
import hashlib
import http.server
import json
import subprocess
import sys
import threading
import time
from pathlib import Path

import test_home
from real_browsers import Browsers, run_with_browsers

HOSTS = ["127.0.0.1", "localhost"]
# "_ga" is a tracking cookie; "lang" and "theme" are not.
SET_COOKIES = ["_ga=GA1.2.1234.5678; Max-Age=86400; Path=/",
               "lang=en; Max-Age=86400; Path=/",
               "theme=dark; Max-Age=86400; Path=/"]


class Server:
    """Sets the cookies on /set and records what browsers send to /echo."""

    def __init__(self):
        self.sent = {}
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                host = self.headers.get("Host", "").split(":")[0]
                if self.path.startswith("/set"):
                    self.send_response(200)
                    for cookie in SET_COOKIES:
                        self.send_header("Set-Cookie", cookie)
                else:
                    if self.path.startswith("/echo"):
                        owner.sent.setdefault(host, []).append(self.headers.get("Cookie", ""))
                    self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                try:
                    self.wfile.write(b"<html><body>ok</body></html>")
                except BrokenPipeError:
                    pass  # a browser that stopped listening early

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, host, path):
        return f"http://{host}:{self.port}{path}"


def digest(paths):
    result = hashlib.sha256()
    for path in paths:
        result.update(Path(path).read_bytes() if Path(path).exists() else b"-")
    return result.hexdigest()


def run(program, work):
    home = work / "home"
    home.mkdir()
    test_home.write_preferences(home)

    def quillmoor(*arguments, check=True):
        done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                              capture_output=True, text=True, timeout=300)
        if check and done.returncode != 0:
            raise AssertionError(f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}")
        return done

    server = Server()
    browsers = Browsers(home)

    def set_cookies():
        for host in HOSTS:
            browsers.set_cookies(server.url(host, "/set"), host, {"_ga", "lang", "theme"})

    # `watch` shows the domains as the browsers store their cookies.
    watch = subprocess.Popen([program, "--home", str(home), "--layout", "linux", "watch"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(3)
    set_cookies()
    time.sleep(3)
    watch.terminate()
    watched = watch.communicate(timeout=60)[0]
    for host in HOSTS:
        assert any(line.startswith(host + " ") and line.endswith(" new") for line in watched.splitlines()), watched

    chromium_store = home / ".config/chromium/Default/Cookies"
    firefox_store = browsers.firefox_profile / "cookies.sqlite"
    stores = [chromium_store, firefox_store, Path(f"{firefox_store}-wal")]
    assert chromium_store.exists() and firefox_store.exists(), "the browsers wrote no cookie stores"

    # Everything on localhost goes; on 127.0.0.1 only the tracking cookie.
    quillmoor("blacklist", "add", "localhost")

    groups = {group["domain"]: group for group in json.loads(quillmoor("--json", "list").stdout)}
    assert sorted(groups) == ["127.0.0.1", "localhost"], groups.keys()
    for group in groups.values():
        assert sorted(c["browser"] for c in group["cookies"]) == ["Chromium"] * 3 + ["Mozilla Firefox"] * 3, group
    assert groups["localhost"]["listStatus"] == -1 and not groups["localhost"]["shouldKeep"]
    assert groups["127.0.0.1"]["numberOfTrackingCookies"] == 2, groups["127.0.0.1"]
    text = quillmoor("list").stdout
    assert text.splitlines()[0].startswith("127.0.0.1"), text
    shown = quillmoor("show", "127.0.0.1").stdout
    assert shown.count("_ga=GA1.2.1234.5678") == 2 and shown.count("lang=en") == 2, shown

    expected = sorted([("127.0.0.1", "_ga")] * 2 + [("localhost", name) for name in ("_ga", "lang", "theme")] * 2)
    before = digest(stores)
    dry = json.loads(quillmoor("--json", "clean", "--dry-run").stdout)
    assert dry["removed"] == 0 and sorted((c["domain"], c["name"]) for c in dry["cookies"]) == expected, dry
    assert digest(stores) == before, "a dry run changed a store"
    # One browser's cleaning leaves the other browser's cookies alone.
    chromium_only = json.loads(quillmoor("--json", "clean", "--dry-run", "--browser", "Chromium").stdout)
    assert {c["browser"] for c in chromium_only["cookies"]} == {"Chromium"}, chromium_only
    assert len(chromium_only["cookies"]) == len(expected) // 2, chromium_only

    cleaned = json.loads(quillmoor("--json", "clean").stdout)
    assert cleaned["removed"] == len(expected), cleaned
    check_browsers_agree(server, browsers, "after clean")

    # Again, through a stored schedule.
    set_cookies()
    assert len(json.loads(quillmoor("--json", "clean", "--dry-run").stdout)["cookies"]) == len(expected)
    quillmoor("schedule", "add", "Nightly", "cookies")
    quillmoor("-schedule", "Nightly")
    assert json.loads(quillmoor("--json", "clean", "--dry-run").stdout)["cookies"] == []
    schedules = json.loads(quillmoor("--json", "schedule").stdout)
    assert schedules[0]["name"] == "Nightly" and schedules[0]["lastRun"], schedules
    check_browsers_agree(server, browsers, "after the scheduled run")

    # Trashing a group removes its cookies from both browsers; restoring it
    # puts them back where they were.
    quillmoor("trash", "add", "127.0.0.1")
    assert [item["domain"] for item in json.loads(quillmoor("--json", "trash").stdout)] == ["127.0.0.1"]
    check_browsers_agree(server, browsers, "after trashing", {"127.0.0.1": [], "localhost": []})
    quillmoor("trash", "restore", "127.0.0.1")
    assert json.loads(quillmoor("--json", "trash").stdout) == []
    check_browsers_agree(server, browsers, "after restoring")
    return 0


def check_browsers_agree(server, browsers, when, wanted=None):
    wanted = wanted or {"127.0.0.1": ["lang", "theme"], "localhost": []}
    server.sent.clear()
    for host in HOSTS:
        browsers.visit(server.url(host, "/echo"))
    for host in HOSTS:
        sent = server.sent.get(host, [])
        assert len(sent) == 2, (when, host, sent)
        for header in sent:
            names = sorted(part.split("=")[0] for part in header.split("; ") if part)
            assert names == wanted[host], (when, host, header)


if __name__ == "__main__":
    sys.exit(run_with_browsers(run))
