#!/usr/bin/env bash
# Cookie values the program keeps in its own files are sealed: without a
# desktop keyring the data key is kept in a key file, said once when it is
# made; trashing and cleaning leave no value in the clear in the data folder,
# and restore and undo bring the values back; `unseal` gives back the plain
# store backups. With the key in a keyring that cannot be reached, a clean is
# refused with the reason and changes nothing, and nothing is unsealed.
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
# No session bus: no keyring answers.
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/no-runtime"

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
e=13644473600000000
qm_chromium_store "$store" "
INSERT INTO cookies VALUES(1,'.alpha.de','_ga','Kq2-ALPHA-distinctive-7c','/',$e,0,0,1,1,1,1);
INSERT INTO cookies VALUES(2,'.bravo.de','_gb','Pz5-BRAVO-distinctive-3m','/',$e,0,0,2,1,1,1);
INSERT INTO cookies VALUES(3,'.charlie.de','lang','en','/',$e,0,0,3,1,1,1);"

export QUILLMOOR_ROOT="$root"
run() { "$program" --home "$home" --layout linux --yes "$@"; }
rows() { sqlite3 "$store" "SELECT host_key || '/' || name || '=' || value FROM cookies ORDER BY host_key" | tr '\n' ' '; }
data="$home/.local/share/Quillmoor 2"
notice="keeps its data key in a file"
# Fails when a file of the data folder holds one of the values in the clear.
expect_no_values() {
  if grep -rlaE 'Kq2-ALPHA-distinctive-7c|Pz5-BRAVO-distinctive-3m' "$data"; then
    echo "a cookie value is in the clear in the data folder after $1" >&2
    exit 1
  fi
}

run list > /dev/null
test ! -e "$data/Data Key"
run trash add alpha.de > "$work/first" 2>&1
test "$(grep -c "$notice" "$work/first")" = 1
test -f "$data/Data Key"
test "$(stat -c %a "$data/Data Key")" = 600
run clean > "$work/second" 2>&1
if grep -q "$notice" "$work/second"; then
  echo "the key-file notice was said again" >&2
  exit 1
fi
test "$(rows)" = ".charlie.de/lang=en "
run list > /dev/null
expect_no_values "trashing and cleaning"

# The backups taken before each change open to the browser's store as it was.
run unseal "$data/Store Backups" --to "$work/plain" > "$work/unsealed"
grep -q '^Unsealed ".*/Chromium/Cookies.sealed" to ".*/Chromium/Cookies"\.$' "$work/unsealed"
found=0
for copy in "$work/plain/Store Backups"/*/Chromium/Cookies; do
  test "$(stat -c %a "$copy")" = 600
  if sqlite3 "$copy" "SELECT value FROM cookies WHERE name = '_ga'" | grep -qx 'Kq2-ALPHA-distinctive-7c'; then
    found=1
  fi
done
test "$found" = 1
if run unseal "$data/Store Backups" --to "$work/plain" > /dev/null 2> "$work/again"; then
  echo "unsealing over earlier plain copies succeeded" >&2
  exit 1
fi
grep -q 'exists already' "$work/again"

run undo > /dev/null
test "$(rows)" = ".bravo.de/_gb=Pz5-BRAVO-distinctive-3m .charlie.de/lang=en "
run trash restore alpha.de > /dev/null
sqlite3 "$store" "SELECT value FROM cookies WHERE name = '_ga'" | grep -qx 'Kq2-ALPHA-distinctive-7c'
expect_no_values "undo and restore"

run trash add charlie.de > /dev/null

# The key is said to be in the keyring, which cannot be reached here: the
# clean is refused with the reason, nothing changes, and the undo record is
# not read.
printf 'Quillmoor data key\nkeyring\n' > "$data/Data Key"
before=$(rows)
if run clean > "$work/refused" 2>&1; then
  echo "a clean without the data key succeeded" >&2
  exit 1
fi
grep -q "Quillmoor's data key is in the desktop keyring, which cannot be reached" "$work/refused"
test "$(rows)" = "$before"
if run undo > "$work/undo" 2>&1; then
  echo "an undo without the data key succeeded" >&2
  exit 1
fi
grep -q "which cannot be reached" "$work/undo"
if run unseal "$data/Store Backups" --to "$work/plain-again" > /dev/null 2> "$work/unseal-refused"; then
  echo "unsealing without the data key succeeded" >&2
  exit 1
fi
grep -q "which cannot be reached" "$work/unseal-refused"
test ! -e "$work/plain-again" || test -z "$(find "$work/plain-again" -type f)"
