#!/usr/bin/env bash
# The other writing commands killed (SIGKILL) midway lose nothing either:
# an import of 10,000 cookies, killed, then run again and undone, or undone
# at once, leaves the stores as before; a put-back from the trash killed and
# run again ends with every cookie once in its store and the entry gone; an
# undo killed and run again puts back everything, and then nothing is left to
# undo; an edit and an addition killed while they wait for a store another
# process holds (their change recorded, nothing written yet) are undone
# exactly, run again or not; a recovery of the program's store killed while
# it copies the last good copy is completed by running it again.
set -euo pipefail
program="$1"
# shellcheck source-path=SCRIPTDIR source=kill_home.sh
source "$(dirname "$0")/kill_home.sh"

# Both ways on after a kill at the delay: run again and undo, then (from the
# start again) undo at once; the stores and the trash end as before either
# way. Counts in $interrupted the kills that caught the command running.
kill_both_ways() {
  local watched="$1" delay="$2"
  shift 2
  reset
  kill_midway "$watched" "$delay" "$@" && interrupted=$((interrupted + 1))
  qm "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; die "$* run again after a kill failed"; }
  qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $* killed at ${delay}s and run again failed"; }
  same_as_before || die "$* killed at ${delay}s, run again and undone: the stores are not as before ($(cat "$work/out"))"
  [ "$(qm undo)" = "There is nothing to undo." ] || die "after undoing $* the change is still recorded"
  reset
  kill_midway "$watched" "$delay" "$@" && interrupted=$((interrupted + 1))
  qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $* killed at ${delay}s failed"; }
  same_as_before || die "$* killed at ${delay}s and undone: the stores are not as before ($(cat "$work/out"))"
}

# ---- import: the 10,000 cookies of $bulk, exported from Chromium in both
# forms, into Firefox (which holds one cookie of that domain of its own).
qm export "$work/bulk.json" --format json --browser Chromium --domain "$bulk" > /dev/null
qm export "$work/bulk.txt" --format cookies.txt --browser Chromium --domain "$bulk" > /dev/null
interrupted=0
for entry in "0.05|bulk.json" "1|bulk.txt"; do
  IFS='|' read -r delay file <<< "$entry"
  kill_both_ways "$firefox" "$delay" import "$work/$file" --browser "Mozilla Firefox"
done
[ "$interrupted" -gt 0 ] || die "no run of import was interrupted; each finished before its kill"

# ---- trash restore: killed, run again; the cookies are back once each and
# the trash is empty, which is exactly the state before the trashing. The
# put-back takes some seconds here: the later kill lands between its batches.
interrupted=0
for delay in 0.05 1.5; do
  reset
  qm trash add "$bulk" > /dev/null
  kill_midway "$chromium" "$delay" trash restore "$bulk" && interrupted=$((interrupted + 1))
  qm trash restore "$bulk" > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "trash restore run again after a kill failed"; }
  same_as_before || die "trash restore killed at ${delay}s and run again: the stores or the trash are not as before"
done
[ "$interrupted" -gt 0 ] || die "no run of trash restore was interrupted; each finished before its kill"

# ---- undo of a clean, killed, then run again. With $bulk blacklisted the
# clean removes 10,551 cookies, whose put-back takes some seconds.
interrupted=0
for delay in 0.05 1.5; do
  reset
  qm blacklist add "$bulk" > /dev/null
  qm clean > /dev/null
  kill_midway "$chromium" "$delay" undo && interrupted=$((interrupted + 1))
  qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo run again after a kill at ${delay}s failed"; }
  same_as_before || die "undo killed at ${delay}s and run again: the stores are not as before the clean ($(cat "$work/out"))"
  [ "$(qm undo)" = "There is nothing to undo." ] || die "after an undo killed at ${delay}s and run again, the clean is still recorded"
done
[ "$interrupted" -gt 0 ] || die "no run of undo was interrupted; each finished before its kill"

# ---- edit and add of one cookie: another process holds the store, so the
# command waits for it with its change recorded; it is killed then.
marker="$data/Last Change.unfinished"
hold_store() {
  rm -f "$work/held"
  /usr/bin/python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
open(sys.argv[2], "w").close()
time.sleep(600)' "$1" "$work/held" &
  holder=$!
  while [ ! -e "$work/held" ]; do
    kill -0 "$holder" 2> /dev/null || die "the store could not be held"
    sleep 0.05
  done
}
# Starts the command against the held store and kills it once its change is
# recorded; fails unless it was still running (waiting) then.
kill_waiting() {
  local store="$1"
  shift
  hold_store "$store"
  "$program" --home "$home" --layout linux --yes "$@" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 3000); do
    [ -e "$marker" ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.01
  done
  [ -e "$marker" ] || die "$* recorded no change while the store was held"
  # Into the wait for the store, well within its bound.
  sleep 0.5
  kill -KILL "$pid" 2> /dev/null || die "$* ended before its kill, while the store was held"
  wait "$pid" || true
  release_store
  [ "$(sqlite3 "$store" 'PRAGMA integrity_check')" = ok ] || die "$* killed while waiting damaged $store"
}
# store | the command's words, comma-separated
changes=(
  "$chromium|edit,site00001.example,theme,--browser,Chromium,--value,changed,--http-only"
  "$chromium|add,site00001.example,qm_added,v1,--browser,Chromium"
  "$firefox|edit,$bulk,lang,--browser,Mozilla Firefox,--value,changed"
)
for entry in "${changes[@]}"; do
  IFS='|' read -r store line <<< "$entry"
  IFS=',' read -r -a words <<< "$line"
  line="${words[*]}"
  # Killed, run again, undone.
  reset
  kill_waiting "$store" "${words[@]}"
  qm "${words[@]}" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; die "$line run again after a kill failed"; }
  qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $line killed and run again failed"; }
  same_as_before || die "$line killed while waiting, run again and undone: the stores are not as before ($(cat "$work/out"))"
  [ "$(qm undo)" = "There is nothing to undo." ] || die "after undoing $line the change is still recorded"
  # Killed, undone.
  reset
  kill_waiting "$store" "${words[@]}"
  qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $line killed failed"; }
  same_as_before || die "$line killed while waiting and undone: the stores are not as before ($(cat "$work/out"))"
done

# ---- recover --restore of a damaged program store, killed while it copies
# the last good copy into place, and while it keeps the restored store as the
# new last good copy: the last good copy is untouched, and running the
# command again recovers everything it held.
reset
qm keeplist add kept.example > /dev/null
# This start keeps the store, kept.example with it, as the last good copy.
qm keeplist list > /dev/null
last_good="$data/Quillmoor.last-good.sqlite"
# Some 200 MB more, so that copying it takes long enough to be caught.
sqlite3 "$last_good" "CREATE TABLE qm_padding (b BLOB);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
  INSERT INTO qm_padding SELECT zeroblob(1000000) FROM n;"
interrupted=0
for partial in "$data/Quillmoor.sqlite.restoring" "$last_good.partial"; do
  cp "$last_good" "$work/last-good"
  rm -f "$data/Quillmoor.sqlite-wal" "$data/Quillmoor.sqlite-shm"
  : > "$data/Quillmoor.sqlite"
  "$program" --home "$home" --layout linux --yes recover --restore > /dev/null 2>&1 &
  pid=$!
  while [ ! -e "$partial" ] && kill -0 "$pid" 2> /dev/null; do sleep 0.005; done
  if [ -e "$partial" ] && kill -KILL "$pid" 2> /dev/null; then
    interrupted=$((interrupted + 1))
  fi
  wait "$pid" || true
  cmp -s "$last_good" "$work/last-good" || die "recover --restore killed beside $(basename "$partial") changed the last good copy"
  qm recover --restore > "$work/out" 2> "$work/err" || die "recover --restore after a kill beside $(basename "$partial") failed"
  qm keeplist list > "$work/out" 2> "$work/err" || die "the store recovered after a kill does not open"
  grep -qx kept.example "$work/out" || die "the store recovered after a kill beside $(basename "$partial") lost the keeplist"
done
[ "$interrupted" -gt 0 ] || die "no run of recover --restore was interrupted; each finished before its kill"
echo ok
