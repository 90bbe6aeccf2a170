#!/usr/bin/env python3
"""A signed-in session copied from a Firefox ESR profile to a Chromium
profile is sent by headless Chromium.

Firefox signs in at the local server (/login sets the session cookie);
Chromium has only visited the site before. After `quillmoor copy`, Chromium
sends Firefox's session; after `quillmoor undo` it no longer does.

Exit status 77 (skipped) when a browser is not installed.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

from real_browsers import CHROMIUM, FIREFOX, Browsers

HOST = "localhost"


class Server:
    """/login sets the session, /visit a harmless cookie, /echo records the
    Cookie header of every request."""

    def __init__(self):
        self.sent = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                if self.path.startswith("/login"):
                    self.send_header("Set-Cookie", "session=signed-in-42; Max-Age=86400; Path=/; HttpOnly")
                elif self.path.startswith("/visit"):
                    self.send_header("Set-Cookie", "seen=1; Max-Age=86400; Path=/")
                elif self.path.startswith("/echo"):
                    owner.sent.append(self.headers.get("Cookie", ""))
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                try:
                    self.wfile.write(b"<html><body>ok</body></html>")
                except BrokenPipeError:
                    pass

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://{HOST}:{self.port}{path}"

    def take_sent(self):
        sent, self.sent = self.sent, []
        return [sorted(part for part in header.split("; ") if part) for header in sent]


def main():
    program = sys.argv[1]
    if not all(os.access(tool, os.X_OK) for tool in (CHROMIUM, FIREFOX)):
        print("Chromium and Firefox ESR are needed", file=sys.stderr)
        return 77
    work = Path(tempfile.mkdtemp())
    try:
        return run(program, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(program, work):
    home = work / "home"
    prefs = home / ".config/Quillmoor 2"
    prefs.mkdir(parents=True)
    (prefs / "de.orrindale.quillmoor.plist").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
        "<key>kServerCommunicationsEnabled</key><false/></dict></plist>\n")

    def quillmoor(*arguments):
        done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}"
        return done.stdout

    server = Server()
    browsers = Browsers(home)
    browsers.visit_firefox(server.url("/login"))
    browsers.visit_chromium(server.url("/visit"))
    server.take_sent()
    browsers.visit_chromium(server.url("/echo"))
    assert server.take_sent() == [["seen=1"]], "Chromium was signed in before the copy"

    out = quillmoor("copy", HOST, "--from", "Mozilla Firefox", "--to", "Chromium")
    assert "Copied 1 cookies from Mozilla Firefox to Chromium" in out, out
    browsers.visit_chromium(server.url("/echo"))
    sent = server.take_sent()
    assert sent == [["seen=1", "session=signed-in-42"]], f"Chromium did not send the copied session: {sent}"

    # Undo takes the copy back out of Chromium's store.
    quillmoor("undo")
    browsers.visit_chromium(server.url("/echo"))
    sent = server.take_sent()
    assert sent == [["seen=1"]], f"Chromium still sends the session after undo: {sent}"
    return 0


if __name__ == "__main__":
    sys.exit(main())
