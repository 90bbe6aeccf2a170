#!/usr/bin/env bash
# A cleaning run killed (SIGKILL) at any moment leaves the browser's store
# sound: it passes SQLite's integrity check, holds whole batches only (each
# transaction commits all of its removals or none), and is read again.
set -euo pipefail
program="$1"
profile_tool="$(cd "$(dirname "$0")/../.." && pwd)/benchmarks/program_vs_sqlite_profile.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
system="$work/root"
store="$home/.config/chromium/Default/Cookies"
batch=500

# An installed Chromium: a desktop entry naming an executable that answers --version.
mkdir -p "$system/usr/share/applications" "$system/usr/bin" "$(dirname "$store")"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$system/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 156.0.8078.73'\n" > "$system/usr/bin/chromium"
chmod +x "$system/usr/bin/chromium"
echo '{}' > "$(dirname "$store")/Preferences"
export QUILLMOOR_ROOT="$system" QUILLMOOR_HOME="$home" QUILLMOOR_LAYOUT=linux

python3 "$profile_tool" create "$store"
while IFS= read -r chunk; do
  "$program" keeplist add "$chunk" > /dev/null
done < <(python3 "$profile_tool" keeplist 1000)
cp "$store" "$work/pristine.db"
total=$(sqlite3 "$store" 'SELECT count(*) FROM cookies')

# Each run is killed a little later after its first write began (its
# journal appeared): before, inside and between transactions.
interrupted=0
for delay in 0 0.02 0.05 0.1 0.2 0.4 0.8; do
  rm -f "$store" "$store-journal" "$store-wal"
  cp "$work/pristine.db" "$store"
  "$program" --yes clean > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 6000); do
    [ -e "$store-journal" ] || [ -e "$store-wal" ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.01
  done
  sleep "$delay"
  if kill -KILL "$pid" 2> /dev/null; then
    interrupted=$((interrupted + 1))
  fi
  wait "$pid" || true
  # sqlite3 rolls back a transaction the killed run left, as a browser would.
  check=$(sqlite3 "$store" 'PRAGMA integrity_check')
  if [ "$check" != "ok" ]; then
    echo "after a kill at ${delay}s the store is damaged: $check" >&2
    exit 1
  fi
  left=$(sqlite3 "$store" 'SELECT count(*) FROM cookies')
  removed=$((total - left))
  if [ $((removed % batch)) -ne 0 ]; then
    echo "after a kill at ${delay}s $removed cookies are gone: not whole batches of $batch" >&2
    exit 1
  fi
  "$program" list > /dev/null
done
# The delays are meant to catch runs midway; at least one must have been.
if [ "$interrupted" -eq 0 ]; then
  echo "no run was interrupted; the cleaning finished before every kill" >&2
  exit 1
fi
