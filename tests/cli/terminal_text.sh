#!/usr/bin/env bash
# Cookies whose names, values and hosts hold terminal control sequences,
# bidirectional overrides and zero-width characters: `show`, `list` and
# `cap --dry-run` print them visibly and harmlessly (no escape or bell
# reaches the terminal, no override reorders the line), the program's own tab
# separators stay tabs, and `--json` keeps the exact text.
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
# A name that would retitle the terminal and clear it, a value whose
# right-to-left override makes "v…gnp.exe" read "vexe.png", and a path with
# a zero-width space in it. Expiry in 2033, so that `cap 1` would shorten all.
e=13644473600000000
sqlite3 "$home/.config/chromium/Default/Cookies" "
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('version','10'); INSERT INTO meta VALUES('last_compatible_version','10');
CREATE TABLE cookies (creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY,host_key TEXT NOT NULL,name TEXT NOT NULL,
  value TEXT NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,
  is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL DEFAULT 1,
  is_persistent INTEGER NOT NULL DEFAULT 1,priority INTEGER NOT NULL DEFAULT 1,
  encrypted_value BLOB DEFAULT '',firstpartyonly INTEGER NOT NULL DEFAULT 0,UNIQUE (host_key, name, path));
INSERT INTO cookies VALUES(1,'.shop.example','n' || char(27) || ']0;TITLE' || char(7) || char(27) || '[2J','x','/',
  $e,0,0,1,1,1,1,X'',0);
INSERT INTO cookies VALUES(2,'.shop.example','file','v' || char(8238) || 'gnp.exe','/',$e,0,0,2,1,1,1,X'',0);
INSERT INTO cookies VALUES(3,'.shop.example','sid','1','/a' || char(8203) || 'b',$e,0,0,3,1,1,1,X'',0);"

export QUILLMOOR_ROOT="$root"
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/no-runtime"
run() { "$program" --home "$home" --layout linux "$@"; }

# Nothing printed holds a C0 control other than the line breaks and the tabs
# the program writes itself, a C1 control, or a bidirectional or zero-width
# character.
harmless() {
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$1"; then fail "$2 holds a control character: $(cat -v "$1")"; fi
  if LC_ALL=C.UTF-8 grep -qP '[\x{80}-\x{9f}\x{200b}-\x{200f}\x{202a}-\x{202e}\x{2066}-\x{2069}\x{feff}]' "$1"; then
    fail "$2 holds an invisible or reordering character: $(cat -v "$1")"
  fi
}

run show shop.example > "$work/show" 2> "$work/show.err" || fail "show failed: $(cat "$work/show.err")"
harmless "$work/show" "show"
harmless "$work/show.err" "show's standard error"
grep -qF '  n␛]0;TITLE␇␛[2J=x domain=.shop.example' "$work/show" || fail "the name is not shown: $(cat "$work/show")"
grep -qF '  file=v<U+202E>gnp.exe domain=.shop.example' "$work/show" ||
  fail "the override is not shown: $(cat "$work/show")"
grep -qF 'path=/a<U+200B>b ' "$work/show" || fail "the zero-width space is not shown: $(cat "$work/show")"

run list > "$work/list" 2> "$work/list.err" || fail "list failed: $(cat "$work/list.err")"
harmless "$work/list" "list"
grep -qE '^shop\.example +3 ' "$work/list" || fail "the domain is not listed: $(cat "$work/list")"

run cap 1 --dry-run > "$work/cap" 2> "$work/cap.err" || fail "cap --dry-run failed: $(cat "$work/cap.err")"
harmless "$work/cap" "cap --dry-run"
harmless "$work/cap.err" "cap's standard error"
grep -qP '^Chromium\t\.shop\.example\tn␛\]0;TITLE␇␛\[2J\t2033-' "$work/cap" ||
  fail "the dry run does not list the name between tabs: $(cat -A "$work/cap")"
if grep -qF '␉' "$work/cap"; then fail "the dry run's own tabs were replaced: $(cat "$work/cap")"; fi
grep -qx '3 cookies would expire at .* instead (dry run, nothing was changed).' "$work/cap" ||
  fail "the dry run does not count the cookies: $(cat "$work/cap")"

# The JSON form holds the exact text; its own escaping keeps the terminal safe.
run --json show shop.example > "$work/show.json"
if LC_ALL=C grep -q $'\x1b' "$work/show.json"; then fail "the JSON output holds a raw escape"; fi
python3 - "$work/show.json" <<'PY'
import json, sys
names = {c["name"]: c["value"] for c in json.load(open(sys.argv[1]))["cookies"]}
assert names["n\x1b]0;TITLE\x07\x1b[2J"] == "x", names
assert names["file"] == "v\u202egnp.exe", names
PY

# A store path that is no UTF-8 (a Firefox profile folder named in Latin-1)
# still gives valid JSON, the byte shown as a replacement character.
firefox_profile="$home/.mozilla/firefox/caf"$'\xe9'
mkdir -p "$firefox_profile"
touch "$firefox_profile/prefs.js"
printf '[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox-esr %%U\n' \
  > "$root/usr/share/applications/firefox-esr.desktop"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=caf\xe9\nDefault=1\n' > "$home/.mozilla/firefox/profiles.ini"
run --json browsers > "$work/browsers.json" 2> "$work/browsers.err" ||
  fail "browsers --json with a profile folder that is no UTF-8 failed: $(cat "$work/browsers.err")"
/usr/bin/python3 - "$work/browsers.json" <<'PY' || fail "browsers --json: $(cat "$work/browsers.json")"
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
stores = [browser["store"] for browser in document["installed"]]
assert any("caf\ufffd/" in store for store in stores), stores
PY
echo "terminal text is shown, not obeyed"
