#!/usr/bin/env bash
# Every writing command killed (SIGKILL) midway loses nothing. Two ways on:
# run it again, then undo; or undo at once. Either way the stores and the
# trash end exactly as they were before the killed run: the change record is
# written before the first store write, and a re-run adds its part to the
# killed run's record instead of replacing it.
set -euo pipefail
program="$1"
# shellcheck source-path=SCRIPTDIR source=kill_home.sh
source "$(dirname "$0")/kill_home.sh"

# watched store | command
commands=(
  "$chromium|clean"
  "$chromium|trash add $bulk"
  "$chromium|cap 30"
  "$firefox|copy $bulk --from Chromium --to Mozilla Firefox --replace"
)
for entry in "${commands[@]}"; do
  IFS='|' read -r watched line <<< "$entry"
  read -r -a words <<< "$line"
  if [ "${words[0]}" = copy ]; then
    words=(copy "$bulk" --from Chromium --to "Mozilla Firefox" --replace)
  fi
  interrupted=0
  for delay in 0.05 0.3; do
    # Killed, run again, undone.
    reset
    kill_midway "$watched" "$delay" "${words[@]}" && interrupted=$((interrupted + 1))
    qm "${words[@]}" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; die "$line run again after a kill failed"; }
    qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $line killed at ${delay}s and run again failed"; }
    same_as_before || die "$line killed at ${delay}s, run again and undone: the stores are not as before ($(cat "$work/out"))"
    [ "$(qm undo)" = "There is nothing to undo." ] || die "after undoing $line the change is still recorded"
    # Killed, undone.
    reset
    kill_midway "$watched" "$delay" "${words[@]}" && interrupted=$((interrupted + 1))
    qm undo > "$work/out" 2> "$work/err" || { cat "$work/out" "$work/err" >&2; die "undo after $line killed at ${delay}s failed"; }
    same_as_before || die "$line killed at ${delay}s and undone: the stores are not as before ($(cat "$work/out"))"
  done
  # The delays are meant to catch runs midway; at least one must have been.
  [ "$interrupted" -gt 0 ] || die "no run of $line was interrupted; each finished before its kill"
done
