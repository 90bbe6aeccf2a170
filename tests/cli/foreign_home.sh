#!/usr/bin/env bash
# Only what the user owns is trusted. Links planted in the data folder (the
# snapshot folder, the log, the last change's record, the store backups)
# are never followed: nothing outside the data folder changes, and a clean
# that cannot back its store up changes nothing. Tab completion makes no
# folder. A home, data folder or desktop entry of another user is refused
# (as root a folder is given to "nobody"; otherwise "/" stands for a foreign home).
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed to build the Chromium profile" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
outside="$work/outside"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A home with an installed Chromium whose profile holds one tracking cookie.
make_home() {
  local home="$1"
  mkdir -p "$home/.config/Quillmoor 2" "$home/.config/chromium/Default"
  qm_preferences "$home"
  echo '{}' > "$home/.config/chromium/Default/Preferences"
  qm_chromium_store "$home/.config/chromium/Default/Cookies" "
INSERT INTO cookies VALUES(1,'.alpha.de','_ga','x','/',13644473600000000,0,0,1,1,1,1);"
}
mkdir -p "$root/usr/share/applications" "$root/usr/bin"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf '#!/bin/sh\nexit 0\n' > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
export QUILLMOOR_ROOT="$root"
tree() { (cd "$1" && find . -printf '%p %y %s %m %u\n' | sort && find . -type f -exec md5sum {} + | sort); }

# --- Links in the data folder
home="$work/linked"
make_home "$home"
"$program" --home "$home" --layout linux keeplist add kept.de > /dev/null
data="$home/.local/share/Quillmoor 2"
mkdir -p "$outside/snapshots" "$outside/backups"
echo "someone's file" > "$outside/snapshots/qm-snapshot-1-abcdef"
echo "another file" > "$outside/snapshots/notes.txt"
echo "someone's log" > "$outside/log"
printf '<?xml version="1.0"?><plist version="1.0"><dict/></plist>\n' > "$outside/record.plist"
rm -rf "$data/Snapshots"
ln -s "$outside/snapshots" "$data/Snapshots"
ln -sfn "$outside/log" "$data/Quillmoor.log"
ln -s "$outside/record.plist" "$data/Last Change.plist"
ln -s "$outside/backups" "$data/Store Backups"
before=$(tree "$outside")
"$program" --home "$home" --layout linux --verbose list > /dev/null 2> "$work/list.err" ||
  fail "list in a home with links: $(cat "$work/list.err")"
if "$program" --home "$home" --layout linux --yes clean > "$work/clean.out" 2> "$work/clean.err"; then
  fail "a clean whose store could not be backed up succeeded: $(cat "$work/clean.out")"
fi
grep -q 'could not be copied, so nothing was changed' "$work/clean.out" "$work/clean.err" ||
  fail "the refused backup was not said: $(cat "$work/clean.out" "$work/clean.err")"
test "$(sqlite3 "$home/.config/chromium/Default/Cookies" 'SELECT count(*) FROM cookies')" = 1 ||
  fail "the store changed without a backup"
"$program" --home "$home" --layout linux undo > /dev/null 2>&1 || true
test "$before" = "$(tree "$outside")" || fail "files outside the data folder changed:
$(diff <(echo "$before") <(tree "$outside"))"
for link in Snapshots Quillmoor.log "Last Change.plist" "Store Backups"; do
  test -L "$data/$link" || fail "the link $link was replaced"
done

# --- Tab completion makes nothing
fresh="$work/fresh"
mkdir -p "$fresh"
"$program" --complete -- --home "$fresh" list --browser "" > "$work/complete.out"
grep -qx Chromium "$work/complete.out" || fail "completion named no browser: $(cat "$work/complete.out")"
test -z "$(ls -A "$fresh")" || fail "completion made $(cd "$fresh" && find .)"

# --- Folders and entries of another user
if [ "$(id -u)" -eq 0 ]; then
  foreign="$work/foreign"
  make_home "$foreign"
  chown -R nobody "$foreign"
  foreign_owner=nobody
else
  foreign=/
  foreign_owner=root
fi
before=$(tree "$work/fresh")
if "$program" --home "$foreign" --layout linux list > "$work/foreign.out" 2> "$work/foreign.err"; then
  fail "a foreign home was used"
fi
test "$(wc -l < "$work/foreign.err")" -eq 1 || fail "more than one line: $(cat "$work/foreign.err")"
grep -q "home folder \"${foreign%/}/\?\" belongs to $foreign_owner" "$work/foreign.err" ||
  fail "the refusal names neither folder nor owner: $(cat "$work/foreign.err")"
if QUILLMOOR_HOME="$foreign" "$program" --layout linux list > /dev/null 2>&1; then
  fail "a foreign QUILLMOOR_HOME was used"
fi
"$program" --complete -- --home "$foreign" list --browser "" > "$work/complete.out"
test ! -s "$work/complete.out" || fail "completion read a foreign home: $(cat "$work/complete.out")"

if [ "$(id -u)" -eq 0 ]; then
  test -z "$(find "$foreign" -user root)" || fail "files were made in the foreign home"
  # The user's home with a data folder of another user.
  mine="$work/mine"
  make_home "$mine"
  mkdir -p "$mine/.local/share/Quillmoor 2"
  chown nobody "$mine/.local/share/Quillmoor 2"
  if "$program" --home "$mine" --layout linux list > /dev/null 2> "$work/data.err"; then
    fail "a foreign data folder was used"
  fi
  grep -q 'data folder ".*Quillmoor 2" belongs to nobody' "$work/data.err" || fail "$(cat "$work/data.err")"
  rm -rf "$mine/.local/share/Quillmoor 2"
  # A desktop entry of another user is not read: Chromium is not installed.
  chown nobody "$root/usr/share/applications/chromium.desktop"
  "$program" --home "$mine" --layout linux --json browsers > "$work/browsers.json"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["installed"] == [], d' "$work/browsers.json" ||
    fail "an entry of another user was read"
fi
echo "only what the user owns is used"
