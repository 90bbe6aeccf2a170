#!/usr/bin/env python3
"""Every browser of today's Linux desktops, as a new user has them.

A temporary home holds each browser's cookie store at the place the browser
keeps it, and a temporary system root (QUILLMOOR_ROOT) its desktop entry
where its kind of install puts it: the packages' folder, the flatpak exports
(the user's and the system's) or snapd's folder. Then, as a user would, for
every browser: `browsers` finds it with its store and cookie count, `list
--browser` shows its two domains, `clean --browser` removes the tracking
cookie and leaves the keeplisted one, and a domain moved to the trash leaves
the store and comes back with `trash restore`.
"""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import test_home

EXPIRY = int(time.time()) + 30 * 86400
SINCE_1601 = 11644473600 * 1000000

PACKAGES = "usr/share/applications"
FLATPAK = "var/lib/flatpak/exports/share/applications"
USER_FLATPAK = "~/.local/share/flatpak/exports/share/applications"
SNAP = "var/lib/snapd/desktop/applications"

# name, browser ID, store kind, store under the home, entry folder, entry id, entry Name
BROWSERS = [
    ("Google Chrome (Beta)", 1001, "chrome", ".config/google-chrome-beta/Default/Network/Cookies", PACKAGES,
     "google-chrome-beta.desktop", "Google Chrome (beta)"),
    ("Google Chrome (Unstable)", 1002, "chrome", ".config/google-chrome-unstable/Default/Cookies", PACKAGES,
     "google-chrome-unstable.desktop", "Google Chrome (unstable)"),
    ("Google Chrome (Flatpak)", 1003, "chrome",
     ".var/app/com.google.Chrome/config/google-chrome/Default/Network/Cookies", FLATPAK,
     "com.google.Chrome.desktop", "Google Chrome"),
    ("Chromium", 4, "chrome", ".config/chromium/Default/Cookies", PACKAGES, "chromium.desktop", "Chromium"),
    ("Chromium (Snap)", 1004, "chrome", "snap/chromium/common/chromium/Default/Cookies", SNAP,
     "chromium_chromium.desktop", "Chromium"),
    ("Chromium (Flatpak)", 1005, "chrome", ".var/app/org.chromium.Chromium/config/chromium/Default/Cookies",
     USER_FLATPAK, "org.chromium.Chromium.desktop", "Chromium"),
    ("Ungoogled Chromium (Flatpak)", 1006, "chrome",
     ".var/app/io.github.ungoogled_software.ungoogled_chromium/config/chromium/Default/Cookies", FLATPAK,
     "io.github.ungoogled_software.ungoogled_chromium.desktop", "Chromium"),
    ("Brave Browser", 12, "chrome", ".config/BraveSoftware/Brave-Browser/Default/Network/Cookies", PACKAGES,
     "brave-browser.desktop", "Brave Web Browser"),
    ("Brave Browser (Flatpak)", 1007, "chrome",
     ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Cookies", FLATPAK,
     "com.brave.Browser.desktop", "Brave Browser"),
    ("Vivaldi", 13, "chrome", ".config/vivaldi/Default/Cookies", PACKAGES, "vivaldi-stable.desktop", "Vivaldi"),
    ("Microsoft Edge", 14, "chrome", ".config/microsoft-edge/Default/Network/Cookies", PACKAGES,
     "microsoft-edge.desktop", "Microsoft Edge"),
    ("Microsoft Edge (Beta)", 1008, "chrome", ".config/microsoft-edge-beta/Default/Cookies", PACKAGES,
     "microsoft-edge-beta.desktop", "Microsoft Edge Beta"),
    ("Microsoft Edge (Dev)", 1009, "chrome", ".config/microsoft-edge-dev/Default/Cookies", PACKAGES,
     "microsoft-edge-dev.desktop", "Microsoft Edge Dev"),
    ("Opera", 8, "chrome", ".config/opera/Network/Cookies", PACKAGES, "opera.desktop", "Opera"),
    ("LibreWolf", 15, "firefox", ".librewolf/x1.default-default/cookies.sqlite", PACKAGES, "librewolf.desktop",
     "LibreWolf"),
    ("Waterfox", 1010, "firefox", ".waterfox/x2.default-release/cookies.sqlite", PACKAGES, "waterfox.desktop",
     "Waterfox"),
    ("Floorp", 1011, "firefox", ".var/app/one.ablaze.floorp/.floorp/x3.default-release/cookies.sqlite", FLATPAK,
     "one.ablaze.floorp.desktop", "Floorp"),
    ("Zen Browser", 1012, "firefox", ".zen/x4.Default (release)/cookies.sqlite", PACKAGES, "zen.desktop",
     "Zen Browser"),
    ("GNOME Web", 16, "soup", ".local/share/epiphany/cookies.sqlite", PACKAGES, "org.gnome.Epiphany.desktop",
     "Web"),
    ("GNOME Web (Flatpak)", 1013, "soup", ".var/app/org.gnome.Epiphany/data/epiphany/cookies.sqlite",
     USER_FLATPAK, "org.gnome.Epiphany.desktop", "Web"),
    ("qutebrowser", 17, "chrome", ".local/share/qutebrowser/webengine/Cookies", PACKAGES,
     "org.qutebrowser.qutebrowser.desktop", "qutebrowser"),
    ("Falkon", 18, "chrome", ".config/falkon/profiles/default/Cookies", PACKAGES, "org.kde.falkon.desktop",
     "Falkon"),
    ("Konqueror", 19, "kcookiejar", ".local/share/kcookiejar/cookies", PACKAGES, "konqbrowser.desktop",
     "Konqueror"),
]

# Chromium's layout of version 10 (before the partition key), values unencrypted.
CHROME_SCHEMA = """
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('version','10'); INSERT INTO meta VALUES('last_compatible_version','10');
CREATE TABLE cookies (creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY, host_key TEXT NOT NULL,
  name TEXT NOT NULL, value TEXT NOT NULL, path TEXT NOT NULL, expires_utc INTEGER NOT NULL,
  is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, last_access_utc INTEGER NOT NULL,
  has_expires INTEGER NOT NULL DEFAULT 1, is_persistent INTEGER NOT NULL DEFAULT 1,
  priority INTEGER NOT NULL DEFAULT 1, encrypted_value BLOB DEFAULT '', firstpartyonly INTEGER NOT NULL DEFAULT 0,
  UNIQUE (host_key, name, path));
"""
# Firefox's layout of schema 12.
FIREFOX_SCHEMA = """
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
  value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,
  isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
  rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,
  CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
PRAGMA user_version = 12;
"""
SOUP_SCHEMA = """
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER,
  lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER);
"""
TABLE = {"chrome": ("cookies", "host_key"), "firefox": ("moz_cookies", "host"), "soup": ("moz_cookies", "host")}


def slug(name):
    return "".join(c for c in name.lower() if c.isalnum())


def make_store(kind, path, cookies):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "kcookiejar":
        # KDE's cookie jar: host, "domain", "path", expiry, protocol, name, flags (4: explicit path), value.
        lines = ["# KDE Cookie File v2", "#"]
        for host, name, value in cookies:
            lines += [f"[{host}]", f'{host[1:]} "{host}" "/" {EXPIRY} 0 {name} 4 {value}']
        path.write_text("\n".join(lines) + "\n")
        return
    db = sqlite3.connect(path)
    if kind == "chrome":
        db.executescript(CHROME_SCHEMA)
        for i, (host, name, value) in enumerate(cookies):
            created = SINCE_1601 + int(time.time()) * 1000000 + i
            db.execute("INSERT INTO cookies (creation_utc, host_key, name, value, path, expires_utc, is_secure, "
                       "is_httponly, last_access_utc) VALUES (?, ?, ?, ?, '/', ?, 0, 0, ?)",
                       (created, host, name, value, SINCE_1601 + EXPIRY * 1000000, created))
        profile = path.parent.parent if path.parent.name == "Network" else path.parent
        (profile / "Preferences").write_text("{}")
    elif kind == "firefox":
        db.executescript(FIREFOX_SCHEMA)
        for host, name, value in cookies:
            db.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, "
                       "isSecure, isHttpOnly) VALUES (?, ?, ?, '/', ?, 1, 1, 0, 0)", (name, value, host, EXPIRY))
        profile = path.parent
        (profile / "prefs.js").write_text("")
        (profile.parent / "profiles.ini").write_text(
            f"[Profile0]\nName=default\nIsRelative=1\nPath={profile.name}\nDefault=1\n")
    else:
        db.executescript(SOUP_SCHEMA)
        for host, name, value in cookies:
            db.execute("INSERT INTO moz_cookies VALUES (NULL, ?, ?, ?, '/', ?, NULL, 0, 0, 1)",
                       (name, value, host, EXPIRY))
    db.commit()
    db.close()


def rows(kind, path):
    if kind == "kcookiejar":
        fields = [line.split() for line in path.read_text().splitlines() if line and line[0] not in "#["]
        return sorted(f"{f[1].strip(chr(34))}/{f[5]}" for f in fields)
    table, host = TABLE[kind]
    with sqlite3.connect(path) as db:
        return sorted(f"{h}/{n}" for h, n in db.execute(f"SELECT {host}, name FROM {table}"))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        home, root = work / "home", work / "root"
        test_home.write_preferences(home)
        for name, _, kind, store, folder, entry, entry_name in BROWSERS:
            entries = home / folder[2:] if folder.startswith("~/") else root / folder
            entries.mkdir(parents=True, exist_ok=True)
            (entries / entry).write_text(f"[Desktop Entry]\nType=Application\nName={entry_name}\nExec=browser %U\n")
            s = slug(name)
            make_store(kind, home / store, [(f".keep-{s}.test", "_ga", "k"), (f".track-{s}.test", "_ga", "t"),
                                            (f".track-{s}.test", "lang", "en")])

        environment = dict(os.environ, QUILLMOOR_ROOT=str(root))

        def quillmoor(*arguments):
            done = subprocess.run([program, "--home", str(home), "--layout", "linux", "--yes", *arguments],
                                  capture_output=True, text=True, timeout=300, env=environment)
            if done.returncode != 0:
                raise AssertionError(f"quillmoor {' '.join(arguments)}: status {done.returncode}\n{done.stderr}")
            return done.stdout

        installed = {b["name"]: b for b in json.loads(quillmoor("--json", "browsers"))["installed"]}
        assert sorted(installed) == sorted(b[0] for b in BROWSERS), sorted(installed)
        for name, browser_id, kind, store, *_ in BROWSERS:
            found = installed[name]
            assert found["browserID"] == browser_id, found
            assert found["store"] == str(home / store), found
            assert found["cookies"] == 3, found

        for name, browser_id, kind, store, *_ in BROWSERS:
            s = slug(name)
            store = home / store
            quillmoor("keeplist", "add", f"keep-{s}.test")
            groups = {g["domain"]: g for g in json.loads(quillmoor("--json", "list", "--browser", name))}
            assert sorted(groups) == [f"keep-{s}.test", f"track-{s}.test"], (name, sorted(groups))
            assert all(g["browserIDs"] == [browser_id] for g in groups.values()), (name, groups)

            cleaned = json.loads(quillmoor("clean", "--json", "--browser", name))
            assert cleaned["removed"] == 1 and cleaned["failed"] == [], (name, cleaned)
            assert rows(kind, store) == [f".keep-{s}.test/_ga", f".track-{s}.test/lang"], (name, rows(kind, store))

            quillmoor("trash", "add", f"track-{s}.test")
            assert rows(kind, store) == [f".keep-{s}.test/_ga"], (name, rows(kind, store))
            quillmoor("trash", "restore", f"track-{s}.test")
            assert rows(kind, store) == [f".keep-{s}.test/_ga", f".track-{s}.test/lang"], (name, rows(kind, store))
            restored = [c for g in json.loads(quillmoor("--json", "list", "--browser", name))
                        if g["domain"] == f"track-{s}.test" for c in g["cookies"]]
            assert [(c["name"], c["value"]) for c in restored] == [("lang", "en")], (name, restored)
    print(f"{len(BROWSERS)} browsers found, listed, cleaned and restored")


if __name__ == "__main__":
    main()
