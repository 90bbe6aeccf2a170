#!/usr/bin/env python3
"""cookies.txt between the program, curl and the two real browsers.

Cookies that headless Chromium stored are exported as cookies.txt and curl
sends exactly those; a cookie jar written by `curl -c` is imported into the
Chromium and the Firefox ESR profile, and each browser then sends its
cookies to the server.

Exit status 77 (skipped) when a browser or curl is not installed.
"""
import subprocess
import sys

from real_browsers import Browsers, CookieServer, quillmoor_home, run_with_browsers

CURL = "/usr/bin/curl"
HOST = "localhost"


def run(program, work):
    home = work / "home"
    quillmoor = quillmoor_home(home, program)

    # /browser sets the browsers' cookies, /curl the cookie curl keeps.
    server = CookieServer(HOST, {"/browser": ["lang=en; Max-Age=86400; Path=/",
                                             "sid=s3cr3t; Max-Age=86400; Path=/; HttpOnly"],
                                 "/curl": ["fromcurl=v42; Max-Age=86400; Path=/"]})
    browsers = Browsers(home)
    # Both browsers store the site's cookies.
    browsers.set_cookies(server.url("/browser"), HOST, {"lang", "sid"})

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
    sys.exit(run_with_browsers(run, CURL))
