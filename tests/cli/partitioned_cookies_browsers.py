#!/usr/bin/env python3
"""A partitioned cookie stays the browser's own through the trash.

A tracker's frame on site A sets a cookie, and the tracker sets one of the
same name as a site of its own: Firefox ESR (Total Cookie Protection, over
http) and Chromium (a cookie with the Partitioned attribute, over https with
a self-signed certificate) keep the two apart. `quillmoor list` shows the
partition; after `trash add` and `trash restore` of the tracker both rows are
back column for column, the frame on site A sends the partitioned cookie
again and the tracker itself only its own one.

Exit status 77 (skipped) when a browser or openssl is not installed.
"""
import json
import sqlite3
import sys

from real_browsers import Browsers, CookieServer, quillmoor_home, run_with_browsers, self_signed_certificate

SITE = "site-a.test"
TRACKER = "tracker.test"


def rows(store, table, host_column):
    """The tracker's rows, every column but a row id."""
    connection = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
    try:
        columns = [row[1] for row in connection.execute(f"PRAGMA table_info({table})") if row[1] != "id"]
        return sorted(connection.execute(f"SELECT {', '.join(columns)} FROM {table} WHERE {host_column} = ?",
                                         (TRACKER,)).fetchall())
    finally:
        connection.close()


def site_with_frame(server, pages):
    """Site A's pages: /a frames the tracker's /frame (which sets the
    cookie), /a-echo its /echo."""
    for page, frame in (("/a", "/frame"), ("/a-echo", "/echo")):
        pages[page] = f'<html><body><iframe src="{server.url(frame)}"></iframe></body></html>'


def check_trash_round_trip(quillmoor, browser, read_rows, visit, server):
    before = read_rows()
    assert len(before) == 2, f"{browser} keeps the two cookies apart: {before}"
    listed = json.loads(quillmoor("--json", "list", "--browser", browser))
    tids = [cookie for group in listed for cookie in group["cookies"]
            if cookie["name"] == "tid" and cookie["browser"] == browser]
    partitions = sorted((cookie["partition"] or "", cookie["value"]) for cookie in tids)
    assert len(partitions) == 2 and partitions[0] == ("", "its-own") and \
        partitions[1] == (f"{server.scheme}://{SITE}", "in-site-a"), partitions

    quillmoor("trash", "add", TRACKER)
    assert read_rows() == [], f"the tracker's cookies left {browser}"
    quillmoor("trash", "restore", TRACKER)
    assert read_rows() == before, f"{browser}: put back as they were:\n{read_rows()}\n{before}"

    server.take_sent()
    visit(server.url("/a-echo", SITE))
    assert server.take_sent() == [["tid=in-site-a"]], f"{browser}: the frame on site A sends its cookie"
    visit(server.url("/echo"))
    assert server.take_sent() == [["tid=its-own"]], f"{browser}: the tracker itself sends its own only"


def run(program, work):
    home = work / "home"
    quillmoor = quillmoor_home(home, program)
    browsers = Browsers(home, [SITE, TRACKER], accept_any_certificate=True)

    # Firefox partitions the frame's cookie by itself.
    pages = {}
    server = CookieServer(TRACKER, {"/frame": ["tid=in-site-a; Max-Age=86400; Path=/"],
                                    "/own": ["tid=its-own; Max-Age=86400; Path=/"]}, pages)
    site_with_frame(server, pages)
    browsers.visit_firefox(server.url("/a", SITE))
    browsers.visit_firefox(server.url("/own"))
    firefox = browsers.firefox_profile / "cookies.sqlite"
    check_trash_round_trip(quillmoor, "Mozilla Firefox", lambda: rows(firefox, "moz_cookies", "host"),
                           browsers.visit_firefox, server)

    # Chromium partitions a secure cookie the site marks Partitioned.
    secure_pages = {}
    secure = CookieServer(TRACKER, {
        "/frame": ["tid=in-site-a; Secure; SameSite=None; Partitioned; Max-Age=86400; Path=/"],
        "/own": ["tid=its-own; Secure; SameSite=None; Max-Age=86400; Path=/"]}, secure_pages,
        self_signed_certificate(work, [SITE, TRACKER]))
    site_with_frame(secure, secure_pages)
    chromium = home / ".config/chromium/Default/Cookies"
    # Headless Chromium does not always write its last cookies before it ends.
    for _ in range(3):
        browsers.visit_chromium(secure.url("/a", SITE))
        browsers.visit_chromium(secure.url("/own"))
        if chromium.exists() and len(rows(chromium, "cookies", "host_key")) == 2:
            break
    check_trash_round_trip(quillmoor, "Chromium", lambda: rows(chromium, "cookies", "host_key"),
                           browsers.visit_chromium, secure)
    return 0


if __name__ == "__main__":
    sys.exit(run_with_browsers(run, "/usr/bin/openssl"))
