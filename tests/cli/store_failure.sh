#!/usr/bin/env bash
# A store the program cannot open ends the run with a failure status and
# leaves the file exactly as it was; a fresh home gets a new store.
set -euo pipefail
program="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export QUILLMOOR_HOME="$home" QUILLMOOR_LAYOUT=linux

"$program" > /dev/null
test -f "$home/.local/share/Quillmoor 2/Quillmoor.sqlite"

store="$home/.local/share/Quillmoor 2/Quillmoor.sqlite"
rm -f "$store"-*
printf 'the user keeps these bytes, they are no database' > "$store"
before=$(sha256sum "$store")
if "$program" > /dev/null 2> "$home/err"; then
  echo "the program succeeded on an unreadable store" >&2
  exit 1
fi
# The terminal hears what happened; the log file keeps the store's error.
grep -q "^quillmoor: .* is damaged" "$home/err"
grep -q "Quillmoor has encountered an error" "$home/.local/share/Quillmoor 2/Quillmoor.log"
test "$(sha256sum "$store")" = "$before"
