#!/usr/bin/env bash
# A store another process holds is waited for once per command: `clean` and
# `trash add` of thousands of its cookies (many write batches) end within a
# bound set by one wait, measured here on a command that writes one batch;
# the file is named once; the command fails; the held store and the
# program's lists stay as they were for its cookies, while the other store
# (Firefox) still changes. `trash restore` into a store held exclusively
# (which cannot even be read) is given up as quickly, the entry kept.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
profile_tool="$(cd "$(dirname "$0")/../.." && pwd)/benchmarks/program_vs_sqlite_profile.py"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed" >&2
  exit 77
fi
work=$(mktemp -d)
holder=""
release() {
  if [ -n "$holder" ]; then
    kill "$holder" 2> /dev/null || true
    wait "$holder" 2> /dev/null || true
    holder=""
  fi
}
trap 'release; rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"
chromium="$home/.config/chromium/Default/Cookies"
firefox="$home/.mozilla/firefox/qm.default/cookies.sqlite"
# 300 domains of ten cookies: 3,000 cookies, six write batches of the store.
domains=300
mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$(dirname "$chromium")" "$(dirname "$firefox")" \
  "$home/.config/Quillmoor 2"
for browser in "chromium Chromium 'Chromium 156.0.8078.73'" "firefox-esr Firefox 'Mozilla Firefox 128.5.0esr'"; do
  eval "set -- $browser"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/usr/bin/%s %%U\n' "$2" "$1" \
    > "$root/usr/share/applications/$1.desktop"
  printf "#!/bin/sh\necho '%s'\n" "$3" > "$root/usr/bin/$1"
  chmod +x "$root/usr/bin/$1"
done
echo '{}' > "$(dirname "$chromium")/Preferences"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=qm.default\nDefault=1\n' > "$home/.mozilla/firefox/profiles.ini"
touch "$(dirname "$firefox")/prefs.js"
qm_preferences "$home"
export QUILLMOOR_ROOT="$root"
qm() { "$program" --home "$home" --layout linux --yes "$@"; }
die() {
  echo "$*" >&2
  [ -f "$work/out" ] && cat "$work/out" >&2
  [ -f "$work/err" ] && cat "$work/err" >&2
  exit 1
}
# run WANT COMMAND...: runs the command expecting a status; its output lands
# in $work/out and $work/err, its wall seconds in $seconds.
run() {
  local want="$1" got=0 start=$EPOCHREALTIME
  shift
  qm "$@" > "$work/out" 2> "$work/err" || got=$?
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  [ "$got" = "$want" ] || die "quillmoor $*: status $got, expected $want"
}
# hold MODE: another process holds the Chromium store (IMMEDIATE: it writes,
# others may read; EXCLUSIVE: nobody else may even read) until released.
hold() {
  rm -f "$work/held"
  /usr/bin/python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN " + sys.argv[3])
if sys.argv[3] == "EXCLUSIVE":
    db.execute("UPDATE meta SET value = value WHERE key = \"version\"")
open(sys.argv[2], "w").close()
time.sleep(600)' "$chromium" "$work/held" "$1" &
  holder=$!
  while [ ! -e "$work/held" ]; do
    kill -0 "$holder" 2> /dev/null || die "the store could not be held"
    sleep 0.05
  done
}
chromium_rows() { sqlite3 "$chromium" 'SELECT count(*) FROM cookies'; }
firefox_rows() { sqlite3 "$firefox" "SELECT count(*) FROM moz_cookies WHERE ${1:-1}"; }
# The command took less than three single waits: one wait for the store, not one per batch.
within_bound() {
  awk -v s="$seconds" -v w="$single" 'BEGIN { exit !(s < 3 * w) }' ||
    die "$1 took $seconds s; one wait for the store takes $single s"
}
# The held store's file is named on exactly one line.
named_once() {
  local lines
  lines=$(grep -cF "$chromium" "$work/err" || true)
  [ "$lines" = 1 ] || die "$1 named the held store on $lines lines"
}

python3 "$profile_tool" create "$chromium" "$domains"
# One more domain holds 3,000 cookies: one trash entry that takes six batches to put back.
sqlite3 "$chromium" "
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
INSERT INTO cookies SELECT creation_utc + 1000000 + i, '.many.example', top_frame_site_key, 'm' || i, value,
  encrypted_value, path, expires_utc, is_secure, is_httponly, last_access_utc, has_expires, is_persistent,
  priority, samesite, source_scheme, source_port, last_update_utc, source_type, has_cross_site_ancestor
FROM n, (SELECT * FROM cookies WHERE name = 'lang' LIMIT 1);"
total=$(chromium_rows)
expiry=$(($(date +%s) + 86400))
sqlite3 "$firefox" "
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
  value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,
  isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
  rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,
  CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
PRAGMA user_version = 12;
INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, isSecure, isHttpOnly)
  VALUES ('_ga', 'a', '.site00001.example', '/', $expiry, 1, 1, 0, 0),
         ('_ga', 'b', '.site00002.example', '/', $expiry, 2, 2, 0, 0);"
# Every domain is blacklisted: a cleaning removes all of its cookies.
blacklist=$(for i in $(seq 0 $((domains - 1))); do printf 'site%05d.example,' "$i"; done)
run 0 blacklist add "${blacklist%,}"
all_domains=()
for i in $(seq 3 $((domains - 1))); do all_domains+=("$(printf 'site%05d.example' "$i")"); done

# ---- One wait: a command that writes one batch of the held store.
hold IMMEDIATE
run 1 trash add site00000.example
single=$seconds
named_once "a trashing of one batch"
[ "$(chromium_rows)" = "$total" ] || die "the held store was changed"

# ---- `trash add` of the 2,970 cookies of 297 domains: Chromium's only.
run 1 trash add "${all_domains[@]}"
within_bound "trash add of ${#all_domains[@]} domains"
named_once "trash add"
[ "$(chromium_rows)" = "$total" ] || die "trash add changed the held store"
run 0 --json trash list
[ "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/out")" = 0 ] ||
  die "the trash holds cookies that never left the store"
run 0 --json list
python3 - "$work/out" "$domains" << 'PY' || die "the lists lost cookies that stayed in the store"
import json, sys
groups = {group["domain"]: len(group["cookies"]) for group in json.load(open(sys.argv[1]))}
missing = [f"site{i:05d}.example" for i in range(int(sys.argv[2])) if groups.get(f"site{i:05d}.example", 0) < 10]
sys.exit(1 if missing else 0)
PY

# ---- `clean` of every cookie: 3,000 in the held store, 2 in Firefox's.
run 1 clean
within_bound "clean"
named_once "clean"
[ "$(chromium_rows)" = "$total" ] || die "clean changed the held store"
[ "$(firefox_rows)" = 0 ] || die "the other store was not cleaned"
release
# The undo record names only what left: Firefox's two cookies come back.
run 0 --json undo
python3 -c 'import json,sys; d = json.load(open(sys.argv[1])); sys.exit(0 if d["restored"] == 2 else 1)' \
  "$work/out" || die "the undo record names cookies that never left"
[ "$(firefox_rows)" = 2 ] || die "undo did not put Firefox's cookies back"
[ "$(chromium_rows)" = "$total" ] || die "undo changed the store that was held"

# ---- `trash restore` into a store held exclusively: one domain of 3,000
# cookies (six batches) against one of ten (one batch).
run 0 trash add many.example site00000.example
[ "$(chromium_rows)" = "$((total - 3010))" ] || die "the trashing to restore left $(chromium_rows) cookies"
hold EXCLUSIVE
run 1 trash restore site00000.example
single=$seconds
named_once "a restore of one batch"
run 1 trash restore many.example
within_bound "trash restore of 3,000 cookies"
named_once "trash restore"
release
[ "$(chromium_rows)" = "$((total - 3010))" ] || die "the restores changed the held store"
run 0 --json trash list
python3 -c '
import json, sys
entries = {entry["domain"]: len(entry["cookies"]) for entry in json.load(open(sys.argv[1]))}
sys.exit(0 if entries == {"many.example": 3000, "site00000.example": 10} else 1)' "$work/out" ||
  die "the trash lost what could not be put back"
run 0 trash restore many.example
[ "$(chromium_rows)" = "$((total - 10))" ] || die "many.example did not come back once the store was free"
