#!/usr/bin/env bash
# `copy` as a user runs it between a Chromium and a Firefox profile: what it
# refuses (unknown or equal browsers, a domain without cookies), a copy that
# says what it copied, skipped and replaced, and `undo` that leaves the
# target store exactly as it was.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"
mkdir -p "$home/.config/Quillmoor 2" "$root/usr/share/applications" "$root/usr/bin" \
  "$home/.config/chromium/Default" "$home/.mozilla/firefox/qm.default"
qm_preferences "$home"
for browser in "chromium Chromium 'Chromium 120.0.6099.224'" "firefox-esr Firefox 'Mozilla Firefox 128.5.0esr'"; do
  eval "set -- $browser"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/usr/bin/%s %%U\n' "$2" "$1" \
    > "$root/usr/share/applications/$1.desktop"
  printf "#!/bin/sh\necho '%s'\n" "$3" > "$root/usr/bin/$1"
  chmod +x "$root/usr/bin/$1"
done
export QUILLMOOR_ROOT="$root"
echo '{}' > "$home/.config/chromium/Default/Preferences"
chromium="$home/.config/chromium/Default/Cookies"
firefox="$home/.mozilla/firefox/qm.default/cookies.sqlite"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=qm.default\nDefault=1\n' > "$home/.mozilla/firefox/profiles.ini"
expiry=$(($(date +%s) + 86400))
e=$(((expiry + 11644473600) * 1000000))
qm_chromium_store "$chromium" "
INSERT INTO cookies VALUES(1,'.shop.example','sid','chromium-session','/',$e,1,1,1,1,1,1);
INSERT INTO cookies VALUES(2,'shop.example','cart','3','/',$e,0,0,2,1,1,1);
INSERT INTO cookies VALUES(3,'.other.example','lang','en','/',$e,0,0,3,1,1,1);"
sqlite3 "$firefox" "
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
  value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,
  isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
  rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,
  CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
PRAGMA user_version = 12;
INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, isSecure, isHttpOnly)
  VALUES ('sid', 'firefox-session', '.shop.example', '/', $expiry, 1, 1, 0, 0),
         ('sid', 'other-path', '.shop.example', '/account', $expiry, 2, 2, 0, 0);"
touch "$home/.mozilla/firefox/qm.default/prefs.js"

quillmoor() { "$program" --home "$home" --layout linux --yes "$@"; }
rows() { sqlite3 "$firefox" "SELECT host, name, path, value, expiry, isSecure, isHttpOnly FROM moz_cookies ORDER BY host, name, path"; }
before=$(rows)

# --- What is refused, and how ----------------------------------------------------
# arguments (separated by commas) | exit status | a line standard error must hold
cases=(
  "copy,shop.example,--from,Chromium,--to,Netscape|2|no installed browser is named \"Netscape\""
  "copy,shop.example,--from,Chromium,--to,chromium|2|is both the source and the target"
  "copy,shop.example,nothing.example,--from,Chromium,--to,Mozilla Firefox|1|Chromium has no cookies of \"nothing.example\"; nothing was copied"
  "copy,shop.example,--from,Chromium|2|--to is required"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r arguments want message <<< "$entry"
  IFS=',' read -r -a words <<< "$arguments"
  status=0
  quillmoor "${words[@]}" > "$work/out" 2> "$work/err" || status=$?
  test "$status" = "$want" || { cat "$work/err" >&2; echo "'$arguments': status $status, not $want" >&2; exit 1; }
  grep -qF -- "$message" "$work/err" || { cat "$work/err" >&2; echo "'$arguments' did not say: $message" >&2; exit 1; }
  test "$(rows)" = "$before" || { echo "'$arguments' changed the store" >&2; exit 1; }
done

# --- A copy, again, replacing, and undo ------------------------------------------
quillmoor copy shop.example --from Chromium --to "Mozilla Firefox" > "$work/out"
grep -qx 'Copied 1 cookies from Chromium to Mozilla Firefox; skipped 1 the target holds already, replaced 0.' "$work/out"
after_first=$(rows)
test "$(sqlite3 "$firefox" "SELECT value || ' ' || isSecure FROM moz_cookies WHERE host = 'shop.example' AND name = 'cart'")" = "3 0"
test "$(sqlite3 "$firefox" "SELECT count(*) FROM moz_cookies WHERE host LIKE '%other.example'")" = 0
quillmoor --json copy shop.example --from Chromium --to "Mozilla Firefox" > "$work/again.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert (d["status"], d["copied"], d["skipped"], d["replaced"]) == ("copied", 0, 2, 0), d' "$work/again.json"
quillmoor --json copy shop.example --from Chromium --to "Mozilla Firefox" --replace > "$work/replace.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert (d["copied"], d["skipped"], d["replaced"]) == (2, 0, 2), d' "$work/replace.json"
test "$(sqlite3 "$firefox" "SELECT value || ' ' || isSecure || isHttpOnly FROM moz_cookies WHERE host = '.shop.example' AND name = 'sid' AND path = '/'")" = "chromium-session 11"
test "$(sqlite3 "$firefox" "SELECT value FROM moz_cookies WHERE path = '/account'")" = "other-path"
quillmoor undo > "$work/out"
grep -qx 'Undid the last copy: 2 copied cookies were taken out and 2 cookies put back.' "$work/out"
# The replaced cookies are back as they were, the other path too; the
# earlier copy stays (undo takes back one step).
test "$(rows)" = "$after_first"
test "$(quillmoor undo)" = "There is nothing to undo."
