#!/usr/bin/env bash
# Cookies sealed with the desktop keyring's key (Chromium's "v11" values),
# read where no keyring is reachable (no session bus, as over ssh or from a
# timer before login): `list` says without --verbose how many of which
# browser it skipped and why, and a scheduled cleaning that could not read
# them fails and logs why.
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
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$root/usr/share/applications" "$home/.config/chromium/Default" "$home/.config/Quillmoor 2"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
echo '{}' > "$home/.config/chromium/Default/Preferences"
qm_preferences "$home"
# Version 10: a plain value and two values sealed with the keyring's key.
e=13644473600000000
sealed="76313196b7e6ce20145c3b2ff7d8e20c2ba19f4a6b4f2e1d0c9b8a7f6e5d4c3b2a19"
sqlite3 "$home/.config/chromium/Default/Cookies" "
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('version','10'); INSERT INTO meta VALUES('last_compatible_version','10');
CREATE TABLE cookies (creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY,host_key TEXT NOT NULL,name TEXT NOT NULL,
  value TEXT NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,
  is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL DEFAULT 1,
  is_persistent INTEGER NOT NULL DEFAULT 1,priority INTEGER NOT NULL DEFAULT 1,
  encrypted_value BLOB DEFAULT '',firstpartyonly INTEGER NOT NULL DEFAULT 0,UNIQUE (host_key, name, path));
INSERT INTO cookies VALUES(1,'.alpha.de','lang','en','/',$e,0,0,1,1,1,1,X'',0);
INSERT INTO cookies VALUES(2,'.alpha.de','_ga','','/',$e,0,0,2,1,1,1,X'$sealed',0);
INSERT INTO cookies VALUES(3,'.bravo.de','_gid','','/',$e,0,0,3,1,1,1,X'$sealed',0);"

export QUILLMOOR_ROOT="$root"
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/no-runtime"
run() { "$program" --home "$home" --layout linux "$@"; }
run schedule add Nightly cookies --every day > /dev/null 2>&1

run list > "$work/list.out" 2> "$work/list.err" || fail "list failed: $(cat "$work/list.err")"
grep -q "Skipped 2 cookie(s) of Chromium's cookie database that could not be decrypted: they are sealed with the desktop keyring's key, and no keyring is reachable" "$work/list.err" ||
  fail "the sealed cookies were not said: $(cat "$work/list.err")"
grep -q 'alpha.de' "$work/list.out" || fail "the readable cookie is not listed: $(cat "$work/list.out")"

if run -schedule Nightly > "$work/schedule.out" 2> "$work/schedule.err"; then
  fail "a scheduled cleaning that could not read a store succeeded"
fi
grep -q "The scheduled cleaning could not read every cookie of Chromium" \
  "$home/.local/share/Quillmoor 2/Quillmoor.log" || fail "the log does not say why: $(cat "$work/schedule.err")"
test "$(sqlite3 "$home/.config/chromium/Default/Cookies" "SELECT count(*) FROM cookies WHERE name LIKE '\\_g%' ESCAPE '\\'")" = 2 ||
  fail "the sealed cookies changed"
echo "sealed cookies are said"
