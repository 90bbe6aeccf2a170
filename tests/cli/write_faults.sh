#!/usr/bin/env bash
# Writes that fail half-way, as a user meets them: an import that did not
# import what it was asked ends with status 1 and the reason on standard
# error; importing a file twice adds no second rule or search; a backup or an
# export on a full disk (a tiny tmpfs) says "No space left on device" and
# leaves no partial file; a second `clean` while another holds the cleaning
# lock (a helper process) says so and removes nothing.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
for tool in sqlite3 flock; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is needed" >&2
    exit 77
  fi
done
work=$(mktemp -d)
holder=
mounts=()
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2> /dev/null || true; fi
  for m in "${mounts[@]}"; do umount "$m" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
home="$work/home"
root="$work/root"
data="$home/.local/share/Quillmoor 2"

# An installed Chromium and one profile holding a cookie database, its
# values large enough that the store does not fit on the tiny disk.
mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$home/.config/chromium/Default" "$home/.config/Quillmoor 2"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 120.0.6099.224'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
echo '{}' > "$home/.config/chromium/Default/Preferences"
qm_preferences "$home"
store="$home/.config/chromium/Default/Cookies"
e=13644473600000000
qm_chromium_store "$store" "
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO cookies SELECT i, '.site' || i || '.example', '_ga', printf('%.2000c', 'v'), '/', $e, 0, 0, i, 1, 1, 1 FROM n;"
count() { sqlite3 "$store" "SELECT count(*) FROM cookies"; }
export QUILLMOOR_ROOT="$root"
qm() { "$program" --home "$home" --layout linux --yes "$@"; }
# Runs the program expecting status 1; its standard error is in "$work/err".
fails() {
  local status=0
  qm "$@" > "$work/out" 2> "$work/err" || status=$?
  if [ "$status" != 1 ]; then
    echo "\"$*\" ended with status $status, not 1" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
  fi
}
qm keeplist list > /dev/null

# --- Imports that did not happen say so ----------------------------------------
head -c 1048576 /dev/zero > "$work/zeros.sif2"
: > "$work/empty.sif2"
mkdir "$work/folder.sif2"
for case in "zeros.sif2:It is not a Quillmoor interchange file." "empty.sif2:It is empty." \
  "folder.sif2:It is a folder."; do
  fails import "$work/${case%%:*}"
  grep -qF "${case#*:}" "$work/err"
  grep -qF "nothing was imported" "$work/err"
done

# --- The same file imported again adds nothing ---------------------------------
# The file also holds the rule and the search of the first start, which the
# home has already: those are never added again.
qm rules add "Keep secure" --match 'secure == 1' --keep > /dev/null
qm export "$work/lists.sif2" --format plist > /dev/null
qm rules remove "Keep secure" > /dev/null
rules() { qm rules list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }
searches() { qm searches list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }
before_rules=$(rules)
before_searches=$(searches)
for _ in 1 2 3; do
  qm import "$work/lists.sif2" --only rules,searches > /dev/null
  test "$(rules)" = $((before_rules + 1))
  test "$(searches)" = "$before_searches"
done

# --- A full disk ------------------------------------------------------------------
tiny() { # a 96 KB file system at $1, or nothing when this sandbox cannot mount one
  mkdir -p "$1"
  mount -t tmpfs -o size=96k tmpfs "$1" 2> /dev/null && mounts+=("$1")
}
if tiny "$data/Store Backups"; then
  # The store's copy does not fit: nothing is removed, the reason is the
  # system's own, and no partial copy is left to fill the disk.
  total=$(count)
  fails clean
  grep -qF "could not be copied, so nothing was changed." "$work/out"
  grep -qF "No space left on device" "$work/out"
  grep -qF "nothing was removed" "$work/err"
  test "$(count)" = "$total"
  test -z "$(find "$data/Store Backups" -type f)"

  # An import of cookies stops the same way, with a failure status.
  qm export "$work/cookies.sif2" --format plist > /dev/null
  fails import "$work/cookies.sif2" --only cookies
  grep -qF "No space left on device" "$work/out"
  grep -qF "nothing was imported" "$work/err"
  test -z "$(find "$data/Store Backups" -type f)"

  # An export that does not fit leaves no file, empty or partial.
  tiny "$work/full"
  fails export "$work/full/cookies.sif2" --format plist
  grep -qF "No space left on device" "$work/err"
  test -z "$(ls -A "$work/full")"
  fails export "$work/full/cookies.txt"
  grep -qF "No space left on device" "$work/err"
  test -z "$(ls -A "$work/full")"
  for m in "${mounts[@]}"; do umount "$m"; done
  mounts=()
else
  echo "no tmpfs could be mounted: the full-disk cases were skipped" >&2
fi

# --- One cleaning at a time --------------------------------------------------------
mkdir -p "$data/Locks"
# The helper takes the lock on a descriptor it keeps as it becomes `sleep`:
# the lock ends with that one process.
(
  exec 9> "$data/Locks/Cleaning.lock"
  flock 9
  exec sleep 600
) &
holder=$!
# Until the helper holds the lock, it can be taken here.
while flock -n "$data/Locks/Cleaning.lock" true; do :; done
total=$(count)
fails clean
grep -qF "another Quillmoor is still cleaning" "$work/err"
test "$(count)" = "$total"
kill "$holder"
wait "$holder" 2> /dev/null || true
holder=
qm clean > /dev/null
test "$(count)" = 0
