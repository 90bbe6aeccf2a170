#!/usr/bin/env bash
# Writing commands under faults lose no cookie and no list, and say what
# really happened: a store that refuses a put-back keeps the cookies in the
# trash; a damaged program store stops every command until the user decides;
# without an undo record nothing is removed; a store locked by another
# process fails whole, quickly, named once; a re-import adds nothing; a
# session cookie Chromium kept on disk is seen, trashed and put back.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
profile_tool="$(cd "$(dirname "$0")/../.." && pwd)/benchmarks/program_vs_sqlite_profile.py"
for tool in sqlite3 chattr; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is needed" >&2
    exit 77
  fi
done
work=$(mktemp -d)
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2> /dev/null || true
  chattr -R -i "$work" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
home="$work/home"
root="$work/root"
store="$home/.config/chromium/Default/Cookies"
data="$home/.local/share/Quillmoor 2"
domains=30

mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$(dirname "$store")" "$home/.config/Quillmoor 2"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 156.0.8078.73'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
echo '{}' > "$(dirname "$store")/Preferences"
qm_preferences "$home"
export QUILLMOOR_ROOT="$root"
qm() { "$program" --home "$home" --layout linux --yes "$@"; }
count() { sqlite3 "$store" "SELECT count(*) FROM cookies WHERE ${1:-1}"; }
die() {
  echo "$*" >&2
  [ -f "$work/out" ] && cat "$work/out" >&2
  [ -f "$work/err" ] && cat "$work/err" >&2
  exit 1
}
# Runs a command expecting a status; its output lands in $work/out and $work/err.
expect() {
  local want="$1" got=0
  shift
  qm "$@" > "$work/out" 2> "$work/err" || got=$?
  [ "$got" = "$want" ] || die "quillmoor $*: status $got, expected $want"
}

python3 "$profile_tool" create "$store" "$domains"
while IFS= read -r chunk; do
  qm keeplist add "$chunk" > /dev/null
done < <(python3 "$profile_tool" keeplist 100 "$domains")
total=$(count)

# ---- A store that refuses the put-back: the cookies stay in the trash.
if chattr +i "$store" 2> /dev/null; then
  chattr -i "$store"
  expect 0 trash add site00000.example
  expect 0 trash add site00010.example
  chattr +i "$store"
  expect 1 trash restore site00000.example
  chattr -i "$store"
  grep -q "stay in the trash" "$work/err" || die "the refused put-back does not say where the cookies are"
  [ "$(count "host_key = '.site00000.example'")" = 0 ] || die "cookies were put back into a refusing store"
  expect 0 trash list
  grep -q "^site00000.example  10 cookies" "$work/out" || die "the trash lost the cookies it could not put back"
  expect 0 trash restore site00000.example
  [ "$(count "host_key = '.site00000.example'")" = 10 ] || die "the second put-back did not bring all back"
  expect 0 trash restore site00010.example
  expect 0 trash list
  grep -q "The trash is empty." "$work/out" || die "the trash still holds what was put back"
  [ "$(count)" = "$total" ] || die "after putting everything back the store holds $(count) of $total"
else
  echo "chattr +i is not permitted here; the refused put-back is not tried" >&2
fi

# ---- The program's own store damaged: nothing runs until the user decides.
damage_store() {
  rm -f "$data/Quillmoor.sqlite-wal" "$data/Quillmoor.sqlite-shm"
  case "$1" in
    truncated) : > "$data/Quillmoor.sqlite" ;;
    deleted) rm "$data/Quillmoor.sqlite" ;;
    # A new, sound database with every table and no row in its place.
    emptied)
      sqlite3 "$data/Quillmoor.sqlite" .schema > "$work/schema.sql"
      version=$(sqlite3 "$data/Quillmoor.sqlite" "PRAGMA user_version")
      rm "$data/Quillmoor.sqlite"
      { cat "$work/schema.sql"; echo "PRAGMA user_version = $version;"; } | sqlite3 "$data/Quillmoor.sqlite"
      ;;
  esac
}
for damage in truncated deleted emptied; do
  damage_store "$damage"
  for command in "keeplist list" "clean" "list"; do
    # shellcheck disable=SC2086
    expect 1 $command
    grep -q "is damaged" "$work/err" || die "$damage store, $command: the damage is not said"
    grep -q "recover --start-afresh" "$work/err" || die "$damage store, $command: the way out is not said"
  done
  [ "$(count)" = "$total" ] || die "a clean on a $damage program store removed cookies"
  expect 0 recover --restore
  expect 0 keeplist list
  grep -qx "site00001.example" "$work/out" || die "the restored store lost the keeplist"
done
damage_store deleted
expect 0 recover --start-afresh
expect 0 keeplist list
if grep -qx "site00001.example" "$work/out"; then die "starting afresh kept the old keeplist"; fi
ls "$data" | grep -q "Quillmoor.sqlite.damaged-" || die "the damaged store was not kept"
expect 0 recover --restore
grep -q "sound" "$work/out" || die "recovering a sound store is not said to be needless"
# The keeplist back for the cases below.
while IFS= read -r chunk; do
  qm keeplist add "$chunk" > /dev/null
done < <(python3 "$profile_tool" keeplist 100 "$domains")

# ---- No undo record, no removal (a folder where the record goes makes its
# write fail, as a full disk does).
record="$data/Last Change.plist"
rm -f "$record"
mkdir -p "$record/in-the-way"
expect 1 clean
grep -q "recorded for undo" "$work/err" || die "the refused cleaning does not say why"
[ "$(count)" = "$total" ] || die "cookies were removed without an undo record"
expect 1 trash add site00000.example
[ "$(count)" = "$total" ] || die "cookies were trashed without an undo record"
expect 0 trash list
grep -q "The trash is empty." "$work/out" || die "a refused trashing left an entry"
rm -r "$record"

# ---- A store locked by another process fails whole, said once with its file.
rm -f "$work/locked"
/usr/bin/python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
open(sys.argv[2], "w").close()
time.sleep(600)' "$store" "$work/locked" &
holder=$!
for _ in $(seq 500); do [ -e "$work/locked" ] && break; sleep 0.01; done
expect 1 clean
grep -q "$store" "$work/err" || die "the locked store's file is not named"
[ "$(wc -l < "$work/err")" -lt 10 ] || die "a locked store is said per cookie: $(wc -l < "$work/err") lines"
expect 1 trash add site00020.example
if grep -q "was moved to the trash" "$work/out"; then die "a trashing that removed nothing says it trashed"; fi
expect 0 trash list
grep -q "The trash is empty." "$work/out" || die "the trash holds cookies that never left the store"
kill "$holder"
wait "$holder" 2> /dev/null || true
holder=""
[ "$(count)" = "$total" ] || die "the locked store was changed"

# ---- Putting back what a store holds already adds nothing (Chromium's own
# rows carry the cross-site-ancestor flag 1).
expect 0 export "$work/all.txt" --format cookies.txt --browser Chromium
expect 0 import "$work/all.txt" --browser Chromium
expect 0 import "$work/all.txt" --browser Chromium
[ "$(count)" = "$total" ] || die "importing what the store holds added rows: $(count) instead of $total"
expect 0 clean
cleaned=$(count)
expect 0 undo
expect 0 undo
[ "$(count)" = "$total" ] || die "undo twice does not leave exactly the cookies before: $(count) of $total"
[ "$cleaned" -lt "$total" ] || die "the clean removed nothing"

# ---- A session cookie Chromium kept on disk is seen, trashed and put back.
sqlite3 "$store" "INSERT INTO cookies VALUES(13300000000000000,'.tracker.example','','_ga','s',X'','/',0,1,0,
  13300000000000000,0,0,1,-1,2,443,13300000000000000,1,1)"
expect 0 show tracker.example
grep -q "_ga" "$work/out" || die "the session cookie is not shown"
expect 0 trash add tracker.example
[ "$(count "host_key = '.tracker.example'")" = 0 ] || die "the session cookie stayed in the store"
expect 0 trash restore tracker.example
[ "$(sqlite3 "$store" "SELECT expires_utc, has_expires, is_persistent FROM cookies WHERE name = '_ga' AND
  host_key = '.tracker.example'")" = "0|0|0" ] || die "the session cookie came back as another kind of cookie"
echo "ok"
