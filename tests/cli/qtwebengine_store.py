#!/usr/bin/env python3
"""qutebrowser's and Falkon's stores judged by QtWebEngine itself.

A QWebEngineProfile with persistent cookies on each browser's storage folder
in a temporary home (qutebrowser's "webengine", Falkon's profile folder)
writes cookies the way those browsers do; their desktop entries stand in a
temporary system root. Quillmoor cleans (the tracking cookie goes, the
keeplisted one stays), moves a domain to the trash and restores it, and
imports a cookie from a cookies.txt file. A new profile on each folder then
loads pages of a local web server on both hosts and sends exactly the kept,
restored and imported cookies, and not the removed one.

Each profile runs in a child process of its own (QtWebEngine writes its
store when the profile goes away). Exit status 77 (skipped) without PyQt6's
QtWebEngine (python3-pyqt6.qtwebengine).
"""
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import test_home

PYTHON = "/usr/bin/python3"

# Runs in the child: "write FOLDER COOKIES_JSON" or "read FOLDER" (prints JSON).
CHILD = r'''
import http.server, json, sys, threading
from PyQt6.QtCore import QByteArray, QDateTime, QTimer, QUrl
from PyQt6.QtNetwork import QNetworkCookie
from PyQt6.QtWidgets import QApplication
from PyQt6.QtWebEngineCore import QWebEnginePage, QWebEngineProfile
sent = {}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sent[self.headers.get("Host", "").split(":")[0]] = self.headers.get("Cookie", "")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<html><body>ok</body></html>")
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]
app = QApplication(["qtwebengine-store"])
mode, folder = sys.argv[1], sys.argv[2]
profile = QWebEngineProfile("store")
profile.setPersistentStoragePath(folder)
profile.setPersistentCookiesPolicy(QWebEngineProfile.PersistentCookiesPolicy.ForcePersistentCookies)
page = QWebEnginePage(profile)
pages = [f"http://127.0.0.1:{port}/", f"http://localhost:{port}/"]
if mode == "write":
    for wanted in json.loads(sys.argv[3]):
        cookie = QNetworkCookie(QByteArray(wanted["name"].encode()), QByteArray(wanted["value"].encode()))
        cookie.setPath("/")
        cookie.setExpirationDate(QDateTime.fromSecsSinceEpoch(wanted["expires"]))
        profile.cookieStore().setCookie(cookie, QUrl(f"http://{wanted['host']}/"))
    pages = pages[:1]
def next_page(ok=True):
    if pages:
        page.load(QUrl(pages.pop(0)))
    else:
        QTimer.singleShot(500, app.quit)
page.loadFinished.connect(next_page)
QTimer.singleShot(500, next_page)
QTimer.singleShot(60000, app.quit)
app.exec()
# The store is written out once the page and the profile are gone.
page.deleteLater()
del page
QTimer.singleShot(1500, app.quit)
app.exec()
del profile
if mode == "send":
    print(json.dumps(sent))
'''


def qt_environment():
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox",
                QTWEBENGINE_DISABLE_SANDBOX="1")


def child(*arguments):
    done = subprocess.run([PYTHON, "-c", CHILD, *arguments], capture_output=True, text=True, timeout=120,
                          env=qt_environment())
    if done.returncode != 0:
        raise AssertionError(f"QtWebEngine {arguments[0]}: status {done.returncode}\n{done.stderr}")
    return done.stdout


def main():
    probe = subprocess.run([PYTHON, "-c", "from PyQt6.QtWebEngineCore import QWebEngineProfile"],
                           capture_output=True)
    if probe.returncode != 0:
        print("PyQt6's QtWebEngine (python3-pyqt6.qtwebengine) is needed", file=sys.stderr)
        sys.exit(77)
    program = sys.argv[1]
    expires = int(time.time()) + 10 * 86400
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        home, root = work / "home", work / "root"
        test_home.write_preferences(home)
        entries = root / "usr/share/applications"
        entries.mkdir(parents=True)
        browsers = [("qutebrowser", home / ".local/share/qutebrowser/webengine", "org.qutebrowser.qutebrowser"),
                    ("Falkon", home / ".config/falkon/profiles/default", "org.kde.falkon")]
        for name, folder, entry in browsers:
            (entries / f"{entry}.desktop").write_text(f"[Desktop Entry]\nType=Application\nName={name}\nExec=x\n")
            folder.mkdir(parents=True)
            child("write", str(folder), json.dumps([
                {"host": "127.0.0.1", "name": "_ga", "value": "tracker", "expires": expires},
                {"host": "127.0.0.1", "name": "lang", "value": "en", "expires": expires},
                {"host": "localhost", "name": "_ga", "value": "kept", "expires": expires},
                {"host": "localhost", "name": "pref", "value": "compact", "expires": expires}]))
            assert (folder / "Cookies").exists(), f"QtWebEngine wrote no store for {name}"

        environment = dict(os.environ, QUILLMOOR_ROOT=str(root))

        def quillmoor(*arguments):
            done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                                  capture_output=True, text=True, timeout=300, env=environment)
            if done.returncode != 0:
                raise AssertionError(f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}")
            return done.stdout

        installed = {b["name"]: b for b in json.loads(quillmoor("--json", "browsers"))["installed"]}
        assert sorted(installed) == ["Falkon", "qutebrowser"], installed
        assert all(b["cookies"] == 4 for b in installed.values()), installed

        quillmoor("keeplist", "add", "localhost")
        for name, folder, _ in browsers:
            cleaned = json.loads(quillmoor("clean", "--json", "--browser", name))
            assert cleaned["removed"] == 1 and [c["name"] for c in cleaned["cookies"]] == ["_ga"], cleaned
            quillmoor("trash", "add", "localhost")
            quillmoor("trash", "restore", "localhost")
            cookies_txt = work / "cookies.txt"
            cookies_txt.write_text(f"# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t{expires}\timported\tyes\n")
            quillmoor("import", str(cookies_txt), "--browser", name)

            sent = json.loads(child("send", str(folder)))
            sent = {host: sorted(header.split("; ")) for host, header in sent.items()}
            assert sent == {"127.0.0.1": ["imported=yes", "lang=en"], "localhost": ["_ga=kept", "pref=compact"]}, \
                (name, sent)
    print("QtWebEngine sends what Quillmoor kept, restored and imported, and not what it removed")


if __name__ == "__main__":
    main()
