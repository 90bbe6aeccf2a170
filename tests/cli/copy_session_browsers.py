#!/usr/bin/env python3
"""A signed-in session copied from a Firefox ESR profile to a Chromium
profile is sent by headless Chromium.

Firefox signs in at the local server (/login sets the session cookie);
Chromium has only visited the site before. After `quillmoor copy`, Chromium
sends Firefox's session; after `quillmoor undo` it no longer does.

Exit status 77 (skipped) when a browser is not installed.
"""
import sys

from real_browsers import Browsers, CookieServer, quillmoor_home, run_with_browsers

HOST = "localhost"


def run(program, work):
    home = work / "home"
    quillmoor = quillmoor_home(home, program)

    # /login sets the session, /visit a harmless cookie.
    server = CookieServer(HOST, {"/login": ["session=signed-in-42; Max-Age=86400; Path=/; HttpOnly"],
                                 "/visit": ["seen=1; Max-Age=86400; Path=/"]})
    browsers = Browsers(home)
    browsers.visit_firefox(server.url("/login"))
    browsers.set_chromium_cookies(server.url("/visit"), HOST, {"seen"})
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
    sys.exit(run_with_browsers(run))
