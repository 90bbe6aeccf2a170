#!/usr/bin/env bash
# The cookie commands on a real Chromium profile in a temporary home: `list`
# shows the groups with their marks and decisions, `show` a group's cookies,
# `clean --dry-run` names what would go and changes nothing, and `clean`
# removes exactly those cookies from the browser's database.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed to build the Chromium profile" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"

# An installed Chromium (desktop entry, program, and the Debian package that
# installed them) under the system root, and one profile holding a cookie database.
mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$root/var/lib/dpkg/info" "$home/.config/chromium/Default" \
  "$home/.config/Quillmoor 2"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 1.0'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
printf 'Package: chromium\nStatus: install ok installed\nVersion: 120.0.6099.224-1~deb12u1\n' \
  > "$root/var/lib/dpkg/status"
printf '/usr/bin/chromium\n/usr/share/applications/chromium.desktop\n' > "$root/var/lib/dpkg/info/chromium.list"
echo '{}' > "$home/.config/chromium/Default/Preferences"
qm_preferences "$home"
store="$home/.config/chromium/Default/Cookies"
# Expiry 2033-05-18T03:33:20Z in microseconds since 1601. Names starting with
# "_" are tracking cookies.
e=13644473600000000
qm_chromium_store "$store" "
INSERT INTO cookies VALUES(1,'.alpha.de','_ga','x','/',$e,0,0,1,1,1,1);
INSERT INTO cookies VALUES(2,'.alpha.de','lang','en','/',$e,0,0,2,1,1,1);
INSERT INTO cookies VALUES(3,'www.kept.de','_k','x','/',$e,1,0,3,1,1,1);
INSERT INTO cookies VALUES(4,'.bravo.de','theme','dark','/',$e,0,1,4,1,1,1);
INSERT INTO cookies VALUES(5,'.charlie.de','lang','en','/',$e,0,0,5,1,1,1);"

export QUILLMOOR_ROOT="$root"
run() { "$program" --home "$home" --layout linux --yes "$@"; }
rows() { sqlite3 "$store" "SELECT host_key || '/' || name FROM cookies ORDER BY creation_utc" | tr '\n' ' '; }

run keeplist add kept.de > /dev/null
run blacklist add bravo.de > /dev/null

run list > "$work/list"
grep -Eq '^alpha\.de +2 +clean +tracking:1$' "$work/list"
grep -Eq '^bravo\.de +1 +clean +blacklist$' "$work/list"
grep -Eq '^charlie\.de +1 +keep$' "$work/list"
grep -Eq '^kept\.de +1 +keep +tracking:1 secure keeplist$' "$work/list"

# Search, in any case, by domain (the default), cookie name or value.
domains() { run list "$@" | cut -d ' ' -f 1 | tr '\n' ' '; }
test "$(domains --search ALP)" = "alpha.de "
test "$(domains --search EN --by value)" = "alpha.de charlie.de "
test "$(domains --search _K --by domain,name)" = "kept.de "

run list --json > "$work/list.json"
python3 - "$work/list.json" <<'PY'
import json, sys
groups = {g["domain"]: g for g in json.load(open(sys.argv[1]))}
assert sorted(groups) == ["alpha.de", "bravo.de", "charlie.de", "kept.de"], groups.keys()
assert [g["shouldKeep"] for g in groups.values()] == [False, False, True, True]
assert groups["kept.de"]["listStatus"] == 1 and groups["bravo.de"]["listStatus"] == -1
assert groups["alpha.de"]["numberOfTrackingCookies"] == 1 and groups["alpha.de"]["browserIDs"] == [4]
cookie = groups["bravo.de"]["cookies"][0]
assert cookie["expires"] == "2033-05-18T03:33:20Z" and cookie["httpOnly"] and cookie["browser"] == "Chromium", cookie
PY

# The run without a command: definitions, browsers, the groups and the one-click count.
run > "$work/overview"
grep -q '^Web browsers: Chromium 120.0.6099.224$' "$work/overview"
grep -Eq '^bravo\.de +1 +clean +blacklist$' "$work/overview"
test "$(tail -n 1 "$work/overview")" = "One-click cleaning would remove 2 cookies."

run show www.alpha.de > "$work/show"
grep -q '_ga=x domain=.alpha.de path=/ expires=2033-05-18T03:33:20Z browser=Chromium tracking' "$work/show"

before=$(rows)
run clean --dry-run --json > "$work/dry.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["removed"] == 0 and [c["name"] for c in d["cookies"]] == ["_ga", "theme"], d' "$work/dry.json"
test "$(rows)" = "$before"

run clean --json > "$work/clean.json" 2> "$work/clean.err"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["removed"] == 2, d' "$work/clean.json"
test "$(rows)" = ".alpha.de/lang www.kept.de/_k .charlie.de/lang "

# The store as it was before the clean is kept, sealed, in the program data
# folder, the user is told where, and `unseal` gives it back.
backup=$(find "$home/.local/share/Quillmoor 2/Store Backups" -path '*/Chromium/Cookies.sealed')
test "$(echo "$backup" | wc -l)" = 1
grep -qF "$(dirname "$backup")" "$work/clean.err"
run unseal "$backup" --to "$work/unsealed" > /dev/null
test "$(store="$work/unsealed/Cookies" rows)" = "$before"

# Nothing is left to remove.
run clean --json > "$work/again.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d == {"removed": 0, "cookies": [], "failed": []}, d' "$work/again.json"
