#!/usr/bin/env python3
"""GNOME Web's store judged by libsoup itself.

libsoup (Soup.CookieJarDB, the cookie jar GNOME Web uses) writes the store in
a temporary home and GNOME Web's desktop entry stands in a temporary system
root. Quillmoor cleans it (the tracking cookie goes, the keeplisted one
stays), moves a domain to the trash and restores it, and imports a cookie
from a cookies.txt file. A new Soup.CookieJarDB on the file then loads
exactly the kept, restored and imported cookies, with their values, paths,
flags and expiry dates, and not the removed one.

Exit status 77 (skipped) without python3-gi and gir1.2-soup-3.0.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import test_home

try:
    import gi
    gi.require_version("Soup", "3.0")
    from gi.repository import GLib, Soup
except (ImportError, ValueError) as error:
    print(f"libsoup 3 from python3-gi is needed: {error}", file=sys.stderr)
    sys.exit(77)

DAY = 86400


def jar_cookies(path):
    """What libsoup loads from the file, by (domain, name)."""
    jar = Soup.CookieJarDB.new(str(path), True)
    found = {}
    for cookie in jar.all_cookies():
        expires = cookie.get_expires()
        found[(cookie.get_domain(), cookie.get_name())] = {
            "value": cookie.get_value(), "path": cookie.get_path(), "secure": cookie.get_secure(),
            "httpOnly": cookie.get_http_only(), "expires": expires.to_unix() if expires else None}
    return found


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        home, root = work / "home", work / "root"
        store = home / ".local/share/epiphany/cookies.sqlite"
        store.parent.mkdir(parents=True)
        test_home.write_preferences(home)
        entries = root / "usr/share/applications"
        entries.mkdir(parents=True)
        (entries / "org.gnome.Epiphany.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Web\nExec=epiphany %U\n")

        jar = Soup.CookieJarDB.new(str(store), False)
        for name, value, domain, path, secure, http_only in [
                ("_ga", "tracker", ".alpha.test", "/", False, False),
                ("lang", "en", ".alpha.test", "/", False, False),
                ("_ga", "kept", ".kept.test", "/", False, False),
                ("pref", "compact", "www.bravo.test", "/account", True, True)]:
            cookie = Soup.Cookie.new(name, value, domain, path, 10 * DAY)
            cookie.set_secure(secure)
            cookie.set_http_only(http_only)
            jar.add_cookie(cookie)
        del jar
        before = jar_cookies(store)
        assert len(before) == 4, before

        environment = dict(os.environ, QUILLMOOR_ROOT=str(root))

        def quillmoor(*arguments):
            done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                                  capture_output=True, text=True, timeout=300, env=environment)
            if done.returncode != 0:
                raise AssertionError(f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}")
            return done.stdout

        browsers = json.loads(quillmoor("--json", "browsers"))["installed"]
        assert [(b["name"], b["cookies"]) for b in browsers] == [("GNOME Web", 4)], browsers

        quillmoor("keeplist", "add", "kept.test")
        cleaned = json.loads(quillmoor("clean", "--json"))
        assert cleaned["removed"] == 1 and [c["name"] for c in cleaned["cookies"]] == ["_ga"], cleaned
        quillmoor("trash", "add", "bravo.test")
        assert ("www.bravo.test", "pref") not in jar_cookies(store)
        quillmoor("trash", "restore", "bravo.test")

        expires = int(time.time()) + 20 * DAY
        cookies_txt = work / "cookies.txt"
        cookies_txt.write_text("# Netscape HTTP Cookie File\n"
                               f".charlie.test\tTRUE\t/\tFALSE\t{expires}\timported\tyes\n")
        quillmoor("import", str(cookies_txt), "--browser", "GNOME Web")

        after = jar_cookies(store)
        assert sorted(after) == [(".alpha.test", "lang"), (".charlie.test", "imported"), (".kept.test", "_ga"),
                                 ("www.bravo.test", "pref")], sorted(after)
        assert after[("www.bravo.test", "pref")] == before[("www.bravo.test", "pref")], after
        assert after[(".kept.test", "_ga")] == before[(".kept.test", "_ga")], after
        imported = after[(".charlie.test", "imported")]
        assert imported["value"] == "yes" and imported["path"] == "/" and abs(imported["expires"] - expires) <= 1, \
            imported
    print("libsoup loads what Quillmoor kept, restored and imported, and not what it removed")


if __name__ == "__main__":
    main()
