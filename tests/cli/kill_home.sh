# The home the kill tests share, sourced by them with $program set: a
# Chromium store of 5,000 cookies over 500 domains and 10,000 of one more
# domain ($bulk), a Firefox store holding one cookie of that domain, the
# program's data of a first run, and the helpers to compare, reset and kill.
. "$(dirname "$0")/test_home.sh"
profile_tool="$(cd "$(dirname "$0")/../.." && pwd)/benchmarks/program_vs_sqlite_profile.py"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed" >&2
  exit 77
fi
work=$(mktemp -d)
# Another process holding a store (hold_store), when there is one.
holder=""
release_store() {
  if [ -n "$holder" ]; then
    kill "$holder" 2> /dev/null || true
    wait "$holder" 2> /dev/null || true
    holder=""
  fi
}
trap 'release_store; rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"
chromium="$home/.config/chromium/Default/Cookies"
firefox="$home/.mozilla/firefox/qm.default/cookies.sqlite"
data="$home/.local/share/Quillmoor 2"

mkdir -p "$home/.config/Quillmoor 2" "$root/usr/share/applications" "$root/usr/bin" \
  "$(dirname "$chromium")" "$(dirname "$firefox")"
qm_preferences "$home"
for browser in "chromium Chromium" "firefox-esr Firefox"; do
  set -- $browser
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/usr/bin/%s %%U\n' "$2" "$1" \
    > "$root/usr/share/applications/$1.desktop"
  printf '#!/bin/sh\nexit 0\n' > "$root/usr/bin/$1"
  chmod +x "$root/usr/bin/$1"
done
export QUILLMOOR_ROOT="$root"
echo '{}' > "$(dirname "$chromium")/Preferences"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=qm.default\nDefault=1\n' > "$home/.mozilla/firefox/profiles.ini"
touch "$home/.mozilla/firefox/qm.default/prefs.js"
sqlite3 "$firefox" "
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
  value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,
  isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
  rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0,
  CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
PRAGMA user_version = 12;
INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, isSecure, isHttpOnly)
  VALUES ('lang', 'firefox-own', '.bulk.example', '/', $(($(date +%s) + 86400)), 1, 1, 0, 0);"
# 5,000 Chromium cookies over 500 domains, 550 of them tracking
# cookies, and 10,000 more of one domain to trash and copy.
python3 "$profile_tool" create "$chromium" 500
python3 "$profile_tool" add-bulk "$chromium"
bulk=$(python3 "$profile_tool" expected bulk-domain)

qm() { "$program" --home "$home" --layout linux --yes "$@"; }
die() {
  echo "$*" >&2
  exit 1
}
# Everything a command may change, column by column (row ids aside).
state() {
  sqlite3 "$chromium" "SELECT * FROM cookies ORDER BY host_key, top_frame_site_key, name, path, source_scheme, source_port"
  sqlite3 "$firefox" "SELECT originAttributes, name, value, host, path, expiry, lastAccessed, creationTime,
    isSecure, isHttpOnly, inBrowserElement, sameSite, rawSameSite, schemeMap, isPartitionedAttributeSet
    FROM moz_cookies ORDER BY host, name, path, originAttributes"
  qm trash list
}
qm list > /dev/null
mkdir "$work/pristine"
cp -a "$chromium" "$firefox" "$data" "$work/pristine/"
before=$(state)
# Shows the first differences when there are any.
same_as_before() {
  state > "$work/now"
  diff <(echo "$before") "$work/now" > "$work/diff" && return 0
  head -n 20 "$work/diff" >&2
  return 1
}
reset() {
  rm -rf "$data" "$chromium"* "$firefox"*
  cp -a "$work/pristine/Cookies" "$chromium"
  cp -a "$work/pristine/cookies.sqlite" "$firefox"
  cp -a "$work/pristine/$(basename "$data")" "$data"
}
# Starts the command and kills it the delay after its first write to the
# watched store began; answers whether it was still running then.
kill_midway() {
  local watched="$1" delay="$2"
  shift 2
  # The program itself, not a shell function around it: the kill must reach it.
  "$program" --home "$home" --layout linux --yes "$@" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 6000); do
    [ -e "$watched-journal" ] || [ -e "$watched-wal" ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.01
  done
  sleep "$delay"
  local killed=1
  kill -KILL "$pid" 2> /dev/null || killed=0
  wait "$pid" || true
  for store in "$chromium" "$firefox"; do
    [ "$(sqlite3 "$store" 'PRAGMA integrity_check')" = ok ] || die "$* killed at ${delay}s damaged $store"
  done
  return $((1 - killed))
}

