#!/usr/bin/env python3
"""cookies.txt between the program, curl and the two real browsers.

Cookies that headless Chromium stored are exported as cookies.txt and curl
sends exactly those; a cookie jar written by `curl -c` is imported into the
Chromium and the Firefox ESR profile, and each browser then sends its
cookies to the server.

Exit status 77 (skipped) when a browser or curl is not installed.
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

CURL = "/usr/bin/curl"
HOST = "localhost"


class Server:
    """/browser sets the browsers' cookies, /curl the cookie curl keeps, and
    /echo records the Cookie header of every request."""

    def __init__(self):
        self.sent = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                if self.path.startswith("/browser"):
                    self.send_header("Set-Cookie", "lang=en; Max-Age=86400; Path=/")
                    self.send_header("Set-Cookie", "sid=s3cr3t; Max-Age=86400; Path=/; HttpOnly")
                elif self.path.startswith("/curl"):
                    self.send_header("Set-Cookie", "fromcurl=v42; Max-Age=86400; Path=/")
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
    if not all(os.access(tool, os.X_OK) for tool in (CHROMIUM, FIREFOX, CURL)):
        print("Chromium, Firefox ESR and curl are needed", file=sys.stderr)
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
    # Both browsers store the site's cookies.
    browsers.visit(server.url("/browser"))

    # Chromium's cookies, exported, are what curl sends.
    exported = work / "chromium-cookies.txt"
    quillmoor("export", str(exported), "--browser", "Chromium", "--domain", HOST)
    lines = exported.read_text().splitlines()
    assert lines[0] == "# Netscape HTTP Cookie File", lines
    assert any(line.startswith("#HttpOnly_localhost\t") and line.endswith("\tsid\ts3cr3t") for line in lines), lines
    subprocess.run([CURL, "-s", "--max-time", "10", "-b", str(exported), server.url("/echo")], check=True,
                   stdout=subprocess.DEVNULL)
    assert server.take_sent() == [["lang=en", "sid=s3cr3t"]], "curl did not send the exported cookies"

    # A jar written by curl goes into both browsers' stores ...
    jar = work / "curl-jar.txt"
    subprocess.run([CURL, "-s", "--max-time", "10", "-c", str(jar), server.url("/curl")], check=True,
                   stdout=subprocess.DEVNULL)
    assert "1 cookies have been imported to Chromium." in quillmoor("import", str(jar), "--browser", "Chromium")
    assert "1 cookies have been imported to Mozilla Firefox." in quillmoor("import", str(jar), "--browser",
                                                                          "Mozilla Firefox")
    # ... and each browser sends it with its own cookies.
    server.take_sent()
    browsers.visit(server.url("/echo"))
    sent = server.take_sent()
    assert sent == [["fromcurl=v42", "lang=en", "sid=s3cr3t"]] * 2, sent
    return 0


if __name__ == "__main__":
    sys.exit(main())
