#!/usr/bin/env bash
# A cleaning run killed (SIGKILL) at any moment leaves the browser's store
# sound: it passes SQLite's integrity check, holds whole batches only (each
# transaction commits all of its removals or none), and is read again. A put
# back from the trash, an undo or an import killed at any moment loses
# nothing: running the command again completes the job, exactly.
set -euo pipefail
program="$1"
profile_tool="$(cd "$(dirname "$0")/../.." && pwd)/benchmarks/program_vs_sqlite_profile.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
system="$work/root"
store="$home/.config/chromium/Default/Cookies"
batch=500

# An installed Chromium: a desktop entry naming an executable.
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

# ---- Put-backs killed midway, then run again.
data="$home/.local/share/Quillmoor 2"
# Saves (or brings back) the browser's store and the program's data as they are.
snapshot() { rm -rf "$work/$1" && mkdir -p "$work/$1" && cp -a "$store" "$data" "$work/$1/"; }
restore() {
  rm -rf "$data" "$store" "$store-journal" "$store-wal"
  cp -a "$work/$1/Cookies" "$store" && cp -a "$work/$1/$(basename "$data")" "$data"
}
# Starts a command, kills it the delay after its first write to the store
# began; answers whether it was still running.
kill_midway() {
  local delay="$1"
  shift
  "$program" --yes "$@" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 6000); do
    [ -e "$store-journal" ] || [ -e "$store-wal" ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.01
  done
  sleep "$delay"
  local killed=1
  kill -KILL "$pid" 2> /dev/null || killed=0
  wait "$pid" || true
  check=$(sqlite3 "$store" 'PRAGMA integrity_check')
  [ "$check" = "ok" ] || { echo "$* killed at ${delay}s left the store damaged: $check" >&2; exit 1; }
  return $((1 - killed))
}
count() { sqlite3 "$store" "SELECT count(*) FROM cookies WHERE ${1:-1}"; }

rm -f "$store" "$store-journal" "$store-wal"
cp "$work/pristine.db" "$store"
python3 "$profile_tool" add-bulk "$store"
bulk=$(python3 "$profile_tool" expected bulk-domain)
bulk_count=$(python3 "$profile_tool" expected bulk)
"$program" --yes trash add "$bulk" > /dev/null
[ "$(count "host_key = '.$bulk'")" = 0 ] || { echo "the bulk domain was not trashed" >&2; exit 1; }
snapshot trashed
cp "$work/pristine.db" "$store"
"$program" --yes export "$work/all.txt" --format cookies.txt --browser Chromium > /dev/null
"$program" --yes clean > /dev/null
snapshot cleaned

interrupted=0
for delay in 0.05 0.5; do
  restore trashed
  kill_midway "$delay" trash restore "$bulk" && interrupted=$((interrupted + 1))
  # Run again: what the first run put back is there already, the rest comes.
  "$program" --yes trash restore "$bulk" > /dev/null 2>&1 || true
  [ "$(count "host_key = '.$bulk'")" = "$bulk_count" ] ||
    { echo "trash restore killed at ${delay}s, run again: $(count "host_key = '.$bulk'") of $bulk_count back" >&2; exit 1; }
  "$program" trash list | grep -q "The trash is empty." ||
    { echo "trash restore killed at ${delay}s, run again: the trash still holds the domain" >&2; exit 1; }

  restore cleaned
  kill_midway "$delay" undo && interrupted=$((interrupted + 1))
  "$program" --yes undo > /dev/null
  [ "$(count)" = "$total" ] || { echo "undo killed at ${delay}s, run again: $(count) of $total cookies" >&2; exit 1; }

  restore cleaned
  kill_midway "$delay" import "$work/all.txt" --browser Chromium && interrupted=$((interrupted + 1))
  "$program" --yes import "$work/all.txt" --browser Chromium > /dev/null
  [ "$(count)" = "$total" ] || { echo "import killed at ${delay}s, run again: $(count) of $total cookies" >&2; exit 1; }
done
if [ "$interrupted" -eq 0 ]; then
  echo "no put-back was interrupted; each finished before its kill" >&2
  exit 1
fi
