#!/usr/bin/env bash
# A crash of a running `quillmoor watch` (SIGSEGV sent to it) leaves a crash
# log in the layout's crash-logs folder; the next start says once where it is
# (sending crash reports is off), later starts say nothing more.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.config/Quillmoor 2" "$work/root"
export QUILLMOOR_ROOT="$work/root"
qm_preferences "$home"
run() { "$program" --home "$home" --layout linux "$@"; }

# The program itself in the background (not a shell running it).
"$program" --home "$home" --layout linux watch > /dev/null 2> "$work/watch.err" &
watcher=$!
# Until its crash handler is in place (its crash-logs folder exists) and a
# little more.
for _ in $(seq 1 300); do
  [ -d "$home/.local/state/Quillmoor 2/DiagnosticReports" ] && break
  sleep 0.1
done
sleep 2
kill -SEGV "$watcher"
status=0
wait "$watcher" || status=$?
test "$status" != 0

reports="$home/.local/state/Quillmoor 2/DiagnosticReports"
logs=("$reports"/Quillmoor_*.crash)
test -f "${logs[0]}"
grep -q '^Signal:          SIGSEGV (11)$' "${logs[0]}"
grep -q '^Version:         ' "${logs[0]}"
grep -q '^Backtrace of the crashing thread:$' "${logs[0]}"

run keeplist list > "$work/next.err" 2>&1
grep -q 'Quillmoor quit unexpectedly.' "$work/next.err"
grep -qF "${logs[0]}" "$work/next.err"
run keeplist list > "$work/later.err" 2>&1
! grep -q 'quit unexpectedly' "$work/later.err"
echo "crash log: all checks passed"
