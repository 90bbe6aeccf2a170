#!/usr/bin/env python3
"""`edit`, `add` and `cap` on the stores of Chromium, LibreWolf (Firefox's
store) and GNOME Web, as a user runs them.

A temporary home holds each browser's store at its real place and a
temporary system root its desktop entry (as in every_browser.py). Checked:
an edit changes the columns asked for and no other, and `undo` puts every
column back; a cookie in several browsers is listed and left alone; no
match, bad input and a store refusing the change end with the documented
status and leave every store as it was; `add` refuses a cookie that is
there unless --replace; `cap --dry-run` writes nothing and `cap` gives
exactly now+DAYS to every longer-lived cookie but the keeplisted ones, and
so does a scheduled run with the days of its preference; a
store held locked by another writer, and one refusing the row, change
nothing; nothing of this counts as a removal.
"""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from every_browser import BROWSERS, EXPIRY, SINCE_1601, make_store  # noqa: E402
import test_home  # noqa: E402

CHOSEN = {"Chromium": "cookies", "LibreWolf": "moz_cookies", "GNOME Web": "moz_cookies"}
DAY = 86400


def dump(path, table):
    """Every column of every row, in row order."""
    with sqlite3.connect(path) as db:
        return db.execute(f"SELECT * FROM {table} ORDER BY rowid").fetchall()


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        run(program, Path(work))
    print("edit, add and cap checked on Chromium, LibreWolf and GNOME Web")


def run(program, work):
    home, root = work / "home", work / "root"
    test_home.write_preferences(home, "<key>kCookieLifetimeCapDays</key><integer>7</integer>")
    stores = {}
    for name, _, kind, store, folder, entry, entry_name in BROWSERS:
        if name not in CHOSEN:
            continue
        entries = home / folder[2:] if folder.startswith("~/") else root / folder
        entries.mkdir(parents=True, exist_ok=True)
        (entries / entry).write_text(f"[Desktop Entry]\nType=Application\nName={entry_name}\nExec=browser %U\n")
        make_store(kind, home / store, [(".shop.test", "color", "old"), (".shop.test", "_ga", "t"),
                                        (".keep.test", "pref", "x")])
        stores[name] = (home / store, CHOSEN[name])
    environment = dict(os.environ, QUILLMOOR_ROOT=str(root))

    def quillmoor(*arguments, status=0):
        done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                              capture_output=True, text=True, timeout=300, env=environment)
        assert done.returncode == status, \
            f"quillmoor {' '.join(arguments)}: status {done.returncode}, expected {status}\n{done.stderr}"
        return done

    def dumps():
        return {name: dump(*store) for name, store in stores.items()}

    chromium, chromium_table = stores["Chromium"]

    # A cookie of that name in three browsers: listed, nothing changed.
    before = dumps()
    refused = quillmoor("edit", "shop.test", "color", "--value", "new", status=1)
    assert "keep several cookies" in refused.stderr and all(name in refused.stderr for name in stores), refused.stderr
    assert dumps() == before

    # Input a browser refuses, and a cookie that is not there: nothing changes.
    for arguments, status, said in [
            (["--value", "a;b"], 2, "control characters"),
            (["--expires", "2030-02-30"], 2, "YYYY-MM-DD HH:MM"),
            (["--expires", "2001-01-01 10:00"], 2, "has passed"),
            (["--same-site", "sometimes"], 2, "sometimes"),
            (["--same-site", "none"], 2, "must be secure"),
            ([], 2, "say what to change"),
            (["--browser", "Netscape", "--value", "x"], 2, "Netscape")]:
        done = quillmoor("edit", "shop.test", "color", "--browser", "Chromium", *arguments, status=status) \
            if "--browser" not in arguments else quillmoor("edit", "shop.test", "color", *arguments, status=status)
        assert said in done.stderr, (arguments, done.stderr)
    missing = quillmoor("edit", "nothere.test", "color", "--browser", "Chromium", "--value", "x", status=1)
    assert "no cookie named \"color\"" in missing.stderr, missing.stderr
    assert dumps() == before

    # An edit changes the columns asked for, and undo puts back every column.
    quillmoor("edit", "shop.test", "color", "--browser", "Chromium", "--value", "new", "--secure", "--http-only",
              "--same-site", "strict")
    with sqlite3.connect(chromium) as db:
        row = db.execute("SELECT value, is_secure, is_httponly, firstpartyonly, expires_utc, creation_utc, "
                         "last_access_utc FROM cookies WHERE name = 'color'").fetchone()
    original = [r for r in before["Chromium"] if r[2] == "color"][0]
    assert row[:4] == ("new", 1, 1, 1), row
    assert row[4:] == (original[5], original[0], original[8]), (row, original)
    assert dumps()["LibreWolf"] == before["LibreWolf"]
    assert "cookie change" in quillmoor("undo").stdout
    assert dumps() == before

    # The Firefox family keeps no session cookies: the store refuses, nothing changes.
    session = quillmoor("edit", ".shop.test", "color", "--browser", "LibreWolf", "--session", status=1)
    assert "session cookies" in session.stderr, session.stderr
    assert dumps() == before, (dumps(), before)

    # Add: refused when the cookie is there, replaced on request; undo
    # takes back the last step only.
    quillmoor("add", ".new.test", "fresh", "v1", "--browser", "GNOME Web", "--http-only")
    web, web_table = stores["GNOME Web"]
    added = [r for r in dump(web, web_table) if r[1] == "fresh"]
    assert len(added) == 1 and added[0][2:5] == ("v1", ".new.test", "/") and added[0][8] == 1, added
    assert 399 * DAY < added[0][5] - time.time() <= 400 * DAY, added
    there = quillmoor("add", ".new.test", "fresh", "v2", "--browser", "GNOME Web", status=1)
    assert "--replace" in there.stderr, there.stderr
    quillmoor("add", ".new.test", "fresh", "v2", "--browser", "GNOME Web", "--replace")
    assert [r[2] for r in dump(web, web_table) if r[1] == "fresh"] == ["v2"]
    quillmoor("undo")
    assert [r[2] for r in dump(web, web_table) if r[1] == "fresh"] == ["v1"]
    quillmoor("add", "new.test", "fresh", "v1", "--browser", "LibreWolf")
    quillmoor("undo")
    quillmoor("undo")  # nothing left to undo
    assert dumps()["LibreWolf"] == before["LibreWolf"]
    # Domains no browser puts a cookie under are refused with the reason.
    for domain in ("com", ".com", ".co.uk", ".1.2.3.4", ".localhost"):
        refused = quillmoor("add", domain, "super", "v", "--browser", "LibreWolf", status=2)
        assert f'"{domain}" is' in refused.stderr, refused.stderr
    assert dumps()["LibreWolf"] == before["LibreWolf"]
    before = dumps()

    # The cap: the dry run lists and writes nothing; the keeplist is spared.
    quillmoor("keeplist", "add", "keep.test")
    tracking = json.loads(quillmoor("--json", "cap", "7", "--dry-run", "--tracking-only").stdout)
    assert tracking["count"] == 3 and {c["name"] for c in tracking["cookies"]} == {"_ga"}, tracking
    dry = json.loads(quillmoor("--json", "cap", "7", "--dry-run").stdout)
    assert dry["count"] == 7, dry  # two per browser, and the cookie added to GNOME Web
    assert dumps() == before
    started = int(time.time())
    capped = json.loads(quillmoor("--json", "cap", "7").stdout)
    assert capped["capped"] == 7 and capped["failed"] == [], capped
    limit = {int(time.time()) + 7 * DAY, started + 7 * DAY}
    with sqlite3.connect(chromium) as db:
        expiries = dict(db.execute("SELECT host_key || name, expires_utc FROM cookies"))
    assert expiries[".keep.testpref"] == SINCE_1601 + EXPIRY * 1000000, expiries
    assert {expiries[".shop.testcolor"], expiries[".shop.test_ga"]} <= {SINCE_1601 + s * 1000000 for s in limit}
    assert len({expiries[".shop.testcolor"], expiries[".shop.test_ga"]}) == 1, expiries
    with sqlite3.connect(stores["LibreWolf"][0]) as db:
        firefox = dict(db.execute("SELECT host || name, expiry FROM moz_cookies"))
    assert firefox[".keep.testpref"] == EXPIRY and firefox[".shop.testcolor"] in limit, firefox
    quillmoor("undo")
    assert dumps() == before

    # The scheduled cap takes its days from the preference, as one undo step.
    quillmoor("schedule", "add", "Lifetimes", "cap", "--every", "week")
    started = int(time.time())
    quillmoor("-schedule", "Lifetimes")
    with sqlite3.connect(chromium) as db:
        scheduled = db.execute("SELECT expires_utc FROM cookies WHERE name = 'color'").fetchone()[0]
    assert scheduled in {SINCE_1601 + (t + 7 * DAY) * 1000000 for t in range(started, int(time.time()) + 1)}
    quillmoor("undo")
    assert dumps() == before

    # A store another writer holds locked: the cap waits its bounded time,
    # fails and names the store. A store refusing a row: the edit fails and
    # names the cookie and why. Nothing changes in either.
    holder = sqlite3.connect(chromium, isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    failed = quillmoor("cap", "7", "--browser", "Chromium", status=1)
    holder.execute("ROLLBACK")
    holder.close()
    assert "could not be changed" in failed.stderr and str(chromium) in failed.stderr, failed.stderr
    firefox_store = stores["LibreWolf"][0]
    with sqlite3.connect(firefox_store) as db:
        db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON moz_cookies BEGIN SELECT RAISE(ABORT, 'disk full'); END")
    before = dumps()
    refused = quillmoor("edit", ".shop.test", "color", "--browser", "LibreWolf", "--value", "x", status=1)
    assert "color (shop.test): disk full" in refused.stderr, refused.stderr
    assert dumps() == before

    # None of it went to the trash or counts as a cleaning.
    assert quillmoor("--json", "trash", "list").stdout.strip() in ("[]", '{"items":[]}', '{"trash":[]}'), \
        quillmoor("--json", "trash", "list").stdout
    with sqlite3.connect(home / ".local/share/Quillmoor 2/Quillmoor.sqlite") as db:
        tables = [t for (t,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")
                  if "statistic" in t.lower()]
        for table in tables:
            assert db.execute(f"SELECT count(*) FROM {table}").fetchone()[0] == 0, table


if __name__ == "__main__":
    main()
