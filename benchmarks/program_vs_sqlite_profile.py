#!/usr/bin/env python3
"""The heavy Chromium profile that benchmarks/program-vs-sqlite measures on.

A cookie database as Chromium writes it at schema version 24, filled with
100,000 persistent cookies over 10,000 domains (site00000.example ...), ten
each. Domains are laid out by their index modulo 10:

  0      ten tracking cookies, not keeplisted: one-click cleaning removes them
  5      one tracking cookie and nine harmless ones, keeplisted: the keeplist
         is what protects the tracking cookie
  other  ten harmless cookies, keeplisted

so 11,000 cookies are tracking cookies (names the classifier and the shipped
definitions both call tracking: they start with "_" and are listed in
resources/definitions/Definitions.plist), 9,000 domains are keeplisted and a
one-click clean removes exactly 10,000 cookies.

For the insertion measurement one more domain, bulk.example, holds 10,000
harmless cookies; it is added to a copy of the database only.

Subcommands (each prints what the benchmark script needs on standard output):
  create DB [DOMAINS]    write the database (DOMAINS domains instead of 10,000)
  keeplist CHUNK [DOMAINS]  the keeplisted domains, CHUNK to a line, comma-joined
  clean-sql              one transaction deleting what one-click cleaning removes
  add-bulk DB            add bulk.example's cookies to an existing database
  bulk-insert-sql        one transaction inserting bulk.example's cookies
  expected NAME          a count the checks compare with
"""

import sqlite3
import sys
import time

DOMAINS = 10_000
PER_DOMAIN = 10
BULK_DOMAIN = "bulk.example"
BULK_COOKIES = 10_000

# Tracking names: each starts with "_" and is a "Bad Cookies" entry of the
# shipped definitions.
TRACKING = ["__utma", "__utmb", "__utmc", "__utmz", "_ga", "_gid", "__gads", "_fbp", "_gcl_au", "__qca"]
# Harmless names: none holds a tracking or login keyword of the classifier
# ("id", "track", "__", "click", "user", "session", ...) nor is a definitions entry.
HARMLESS = ["lang", "theme", "cart", "prefs", "layout", "fontsize", "zoom", "tz", "currency", "menu"]

# Microseconds between 1601-01-01 and 1970-01-01: Chromium's time base.
EPOCH_DELTA_US = 11_644_473_600 * 1_000_000

# The version-24 layout Chromium creates (the same as the project's fixtures:
# tests/fixtures/ChromeCookieStoreFixture.cpp).
SCHEMA = """
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('mmap_status', '-1');
INSERT INTO meta VALUES('version', '24');
INSERT INTO meta VALUES('last_compatible_version', '24');
CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,
  name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,
  expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,
  last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,
  priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,
  source_port INTEGER NOT NULL,last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,
  has_cross_site_ancestor INTEGER NOT NULL);
CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key,
  has_cross_site_ancestor, name, path, source_scheme, source_port);
"""

COLUMNS = ("creation_utc, host_key, top_frame_site_key, name, value, encrypted_value, path, expires_utc, "
           "is_secure, is_httponly, last_access_utc, has_expires, is_persistent, priority, samesite, "
           "source_scheme, source_port, last_update_utc, source_type, has_cross_site_ancestor")

# Fixed at import so every subcommand of one run agrees on the times.
NOW_US = int(time.time() * 1_000_000) + EPOCH_DELTA_US
YEAR_US = 365 * 24 * 3600 * 1_000_000


def domain(index):
    return f"site{index:05d}.example"


def is_cleanable(index):
    return index % 10 == 0


def row(creation, host, name, value):
    """One persistent cookie expiring a year from now, set over HTTPS, value in plain text."""
    # samesite 1 = lax, source_scheme 2 = secure, source_type 1 = HTTP; an
    # unpartitioned cookie has the cross-site-ancestor flag Chromium writes (1).
    return (creation, host, "", name, value, b"", "/", NOW_US + YEAR_US, 1, 0, creation, 1, 1, 1, 1, 2, 443,
            creation, 1, 1)


def profile_rows(domains=DOMAINS):
    creation = NOW_US - 30 * 24 * 3600 * 1_000_000  # a month ago, one microsecond apart
    for index in range(domains):
        name = domain(index)
        if is_cleanable(index):
            names = TRACKING
        elif index % 10 == 5:
            names = TRACKING[4:5] + HARMLESS[1:]
        else:
            names = HARMLESS
        for position, cookie in enumerate(names):
            # Tracking cookies are domain cookies (as analytics scripts set
            # them); harmless ones alternate between the domain and its www host.
            host = f".{name}" if cookie.startswith("_") or position % 2 else f"www.{name}"
            creation += 1
            yield row(creation, host, cookie, f"{cookie}-{index}")


def bulk_rows():
    creation = NOW_US - 24 * 3600 * 1_000_000  # a day ago
    for position in range(BULK_COOKIES):
        yield row(creation + position, f".{BULK_DOMAIN}", f"opt{position:05d}", f"v{position}")


def insert(database, rows):
    placeholders = ", ".join("?" * 20)
    with database:
        database.executemany(f"INSERT INTO cookies ({COLUMNS}) VALUES ({placeholders})", rows)


def sql_literal(value):
    if isinstance(value, bytes):
        return "X'" + value.hex() + "'"
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("'", "''") + "'"


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "create" and len(argv) in (3, 4):
        database = sqlite3.connect(argv[2])
        database.executescript(SCHEMA)
        insert(database, profile_rows(int(argv[3]) if len(argv) == 4 else DOMAINS))
        database.close()
    elif command == "add-bulk" and len(argv) == 3:
        database = sqlite3.connect(argv[2])
        insert(database, bulk_rows())
        database.close()
    elif command == "keeplist" and len(argv) in (3, 4):
        domains = int(argv[3]) if len(argv) == 4 else DOMAINS
        kept = [domain(i) for i in range(domains) if not is_cleanable(i)]
        chunk = int(argv[2])
        for start in range(0, len(kept), chunk):
            print(",".join(kept[start:start + chunk]))
    elif command == "clean-sql":
        hosts = ", ".join(sql_literal(f".{domain(i)}") for i in range(DOMAINS) if is_cleanable(i))
        names = ", ".join(sql_literal(n) for n in TRACKING)
        print(f"BEGIN;\nDELETE FROM cookies WHERE host_key IN ({hosts}) AND name IN ({names});\nCOMMIT;")
    elif command == "bulk-insert-sql":
        print("BEGIN;")
        for values in bulk_rows():
            print(f"INSERT INTO cookies ({COLUMNS}) VALUES ({', '.join(sql_literal(v) for v in values)});")
        print("COMMIT;")
    elif command == "expected" and len(argv) == 3:
        counts = {
            "cookies": DOMAINS * PER_DOMAIN,
            "cleaned": sum(PER_DOMAIN for i in range(DOMAINS) if is_cleanable(i)),
            "bulk": BULK_COOKIES,
            "bulk-domain": BULK_DOMAIN,
        }
        print(counts[argv[2]])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
