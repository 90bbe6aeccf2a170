"""Headless Chromium and Firefox ESR on profiles in a temporary home, as the
end-to-end checks drive them: each visit loads one address and quits, so
the browser's cookies are on disk afterwards."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

import test_home

CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"


def run_with_browsers(run, *other_tools):
    """Runs `run(program, work)` with the program named on the command line
    and a temporary folder removed afterwards; answers its exit status, or
    77 (skipped) when Chromium, Firefox ESR or another tool is missing."""
    missing = [tool for tool in (CHROMIUM, FIREFOX, *other_tools) if not os.access(tool, os.X_OK)]
    if missing:
        print(f"needed, not installed: {', '.join(missing)}", file=sys.stderr)
        return 77
    work = Path(tempfile.mkdtemp())
    try:
        return run(sys.argv[1], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


class Browsers:
    def __init__(self, home, local_domains=(), accept_any_certificate=False):
        """`local_domains` are host names both browsers find on this machine;
        Chromium takes a self-signed certificate when asked to."""
        self.home = home
        self.local_domains = list(local_domains)
        self.accept_any_certificate = accept_any_certificate
        self.env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "MOZ_CRASHREPORTER_DISABLE": "1",
                    "MOZ_HEADLESS": "1", "XDG_CONFIG_HOME": str(home / ".config"),
                    "XDG_CACHE_HOME": str(home / ".cache")}
        profile = home / ".mozilla/firefox/qm.default-esr"
        profile.mkdir(parents=True)
        (profile / "prefs.js").write_text("")
        (profile / "user.js").write_text("".join(
            f'user_pref("{key}", {value});\n' for key, value in [
                ("browser.shell.checkDefaultBrowser", "false"), ("browser.aboutwelcome.enabled", "false"),
                ("datareporting.policy.dataSubmissionEnabled", "false"),
                ("toolkit.telemetry.reportingpolicy.firstRun", "false"), ("app.update.auto", "false"),
                ("network.captive-portal-service.enabled", "false"),
                ("network.connectivity-service.enabled", "false"),
                ("browser.safebrowsing.update.enabled", "false"), ("extensions.update.enabled", "false"),
                ("network.proxy.type", "0")] + (
                    [("network.dns.localDomains", f'"{",".join(local_domains)}"')] if local_domains else [])))
        (home / ".mozilla/firefox/profiles.ini").write_text(
            "[Profile0]\nName=default-esr\nIsRelative=1\nPath=qm.default-esr\nDefault=1\n")
        self.firefox_profile = profile

    def visit(self, url):
        """Loads the address in both browsers, one after the other; each quits
        by itself afterwards, writing its cookies to disk."""
        self.visit_chromium(url)
        self.visit_firefox(url)

    def set_cookies(self, url, host, names):
        """Visits an address that sets the cookies `names` on `host` in both browsers."""
        self.set_chromium_cookies(url, host, names)
        self.visit_firefox(url)

    def set_chromium_cookies(self, url, host, names):
        """Headless Chromium does not always write its last cookies before it
        ends, so it visits again (at most twice more) until its store holds
        them all."""
        for _ in range(3):
            self.visit_chromium(url)
            if names <= self.chromium_cookie_names(host):
                return
        raise AssertionError(f"Chromium did not store {sorted(names)} from {url}")

    def chromium_cookie_names(self, host):
        store = self.home / ".config/chromium/Default/Cookies"
        if not store.exists():
            return set()
        connection = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
        try:
            rows = connection.execute("SELECT name FROM cookies WHERE host_key = ?", (host,)).fetchall()
        finally:
            connection.close()
        return {row[0] for row in rows}

    def visit_chromium(self, url):
        with open(self.home / "browsers.log", "ab") as log:
            subprocess.run([CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--password-store=basic", f"--user-data-dir={self.home / '.config/chromium'}",
                            *self.chromium_options(), "--dump-dom", url], env=self.env, stdout=subprocess.DEVNULL, stderr=log,
                           timeout=120, check=True, start_new_session=True)

    def chromium_options(self):
        options = ["--ignore-certificate-errors"] if self.accept_any_certificate else []
        if self.local_domains:
            rules = ", ".join(f"MAP {domain} 127.0.0.1" for domain in self.local_domains)
            options.append(f"--host-resolver-rules={rules}")
        return options

    def visit_firefox(self, url):
        with open(self.home / "browsers.log", "ab") as log:
            subprocess.run([FIREFOX, "--headless", "--no-remote", "--profile", str(self.firefox_profile),
                            "--screenshot", str(self.home / "page.png"), url], env=self.env, stdout=log,
                           stderr=log, timeout=180, check=True, start_new_session=True)


class CookieServer:
    """A local site: each path prefix given sets its cookies (the Set-Cookie
    header values), each path of `pages` answers its page (the dict is read
    at each request, so pages may name the port once it is known), and /echo records
    the Cookie header of every request (with its Host in `sent_to`)."""

    def __init__(self, host, cookies_by_path, pages=None, certificate=None):
        """`certificate` (a certificate file and its key) makes it an https site."""
        import http.server
        import ssl
        import threading

        self.host = host
        self.sent = []
        self.sent_to = []
        owner = self
        pages = pages if pages is not None else {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                for prefix, cookies in cookies_by_path.items():
                    if self.path.startswith(prefix):
                        for cookie in cookies:
                            self.send_header("Set-Cookie", cookie)
                if self.path.startswith("/echo"):
                    owner.sent.append(self.headers.get("Cookie", ""))
                    owner.sent_to.append(self.headers.get("Host", "").split(":")[0])
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                page = pages.get(self.path.split("?")[0], "<html><body>ok</body></html>")
                try:
                    self.wfile.write(page.encode())
                except BrokenPipeError:
                    pass

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.scheme = "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            self.scheme = "https"
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path, host=None):
        return f"{self.scheme}://{host or self.host}:{self.port}{path}"

    def take_sent(self):
        """The Cookie headers sent to /echo since the last call, each as its sorted parts."""
        sent, self.sent, self.sent_to = self.sent, [], []
        return [sorted(part for part in header.split("; ") if part) for header in sent]


def self_signed_certificate(folder, hosts):
    """A certificate for the host names and its key, made with openssl."""
    certificate, key = folder / "certificate.pem", folder / "key.pem"
    names = ",".join(f"DNS:{host}" for host in hosts)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(certificate), "-days", "2", "-subj", "/CN=quillmoor-test", "-addext",
                    f"subjectAltName={names}"], check=True, capture_output=True)
    return certificate, key


def quillmoor_home(home, program):
    """Prepares Quillmoor's preferences in `home` (the maker's services off)
    and answers a function that runs the program there and answers its
    standard output, failing on any status but 0."""
    test_home.write_preferences(home)

    def quillmoor(*arguments):
        done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}"
        return done.stdout

    return quillmoor
