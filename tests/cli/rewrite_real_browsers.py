#!/usr/bin/env python3
"""What `edit`, `add` and `cap` write, judged by the real browsers.

Headless Chromium and Firefox ESR store a site's cookies; Quillmoor edits
one cookie's value in each browser's store, adds a cookie to each, and caps
every lifetime at two days. Both browsers then send the edited value and the
added cookie, and after they ran the capped cookies still hold the expiry
the cap gave them.

Exit status 77 (skipped) when a browser is not installed.
"""
import json
import sys
import time

from real_browsers import Browsers, CookieServer, quillmoor_home, run_with_browsers

HOST = "localhost"
DAYS = 2


def run(program, work):
    home = work / "home"
    quillmoor = quillmoor_home(home, program)

    def expiries(browser):
        """The expiry (seconds since 1970) of each of the site's cookies as the store holds it."""
        found = {}
        for group in json.loads(quillmoor("--json", "list", "--browser", browser)):
            for cookie in group["cookies"]:
                found[cookie["name"]] = cookie["expires"]
        return found

    server = CookieServer(HOST, {"/set": ["lang=en; Max-Age=864000; Path=/",
                                         "theme=dark; Max-Age=864000; Path=/; HttpOnly"]})
    browsers = Browsers(home)
    browsers.set_cookies(server.url("/set"), HOST, {"lang", "theme"})

    for browser in ("Chromium", "Mozilla Firefox"):
        quillmoor("edit", HOST, "lang", "--browser", browser, "--value", "de")
        quillmoor("add", HOST, "added", "v1", "--browser", browser)
    before = int(time.time())
    capped = json.loads(quillmoor("--json", "cap", str(DAYS)))
    after = int(time.time())
    assert capped["capped"] == 6 and capped["failed"] == [], capped
    limits = {time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t + DAYS * 86400)) for t in range(before, after + 1)}
    stored = {browser: expiries(browser) for browser in ("Chromium", "Mozilla Firefox")}
    for browser, found in stored.items():
        assert set(found) == {"lang", "theme", "added"} and set(found.values()) <= limits, (browser, found, limits)

    # Each browser sends the edited value and the added cookie ...
    server.take_sent()
    browsers.visit(server.url("/echo"))
    sent = server.take_sent()
    assert sent == [["added=v1", "lang=de", "theme=dark"]] * 2, sent
    # ... and, having run, still holds the expiries the cap gave.
    for browser, found in stored.items():
        assert expiries(browser) == found, (browser, expiries(browser), found)
    print("the browsers sent the edited and the added cookies and kept the capped expiries")
    return 0


if __name__ == "__main__":
    sys.exit(run_with_browsers(run))
