#!/usr/bin/env bash
# Moving data in and out as a user does: a home's lists, rules and searches
# survive export and import into a fresh home in both interchange forms; a
# plug-in bundle and a favourites file install through `import`, and files
# open through `open` as the desktop hands them over; `migrate`
# moves the previous version's lists; cookies of a Chromium profile exported
# as cookies.txt are sent by curl exactly, and a file written by curl -c
# imports into the Chromium profile.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
for tool in sqlite3 curl; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is needed" >&2
    exit 77
  fi
done
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
root="$work/root"

# A home whose preferences keep the program from talking to the maker's server.
new_home() {
  mkdir -p "$1/.config/Quillmoor 2"
  qm_preferences "$1"
}
export QUILLMOOR_ROOT="$root"
mkdir -p "$root"
in_home() { local h="$1"; shift; "$program" --home "$h" --layout linux --yes "$@"; }

# --- The lists, rules and searches in both forms ---------------------------
home="$work/home"
new_home "$home"
in_home "$home" keeplist add shop.example,b$'\xc3\xbc'cher.de > /dev/null
in_home "$home" blacklist add ads.example > /dev/null
lists() { echo "keep: $(in_home "$1" keeplist list | sort | tr '\n' ' ')black: $(in_home "$1" blacklist list | tr '\n' ' ')"; }
want=$(lists "$home")

in_home "$home" export "$work/backup.sif2" --format plist --json > "$work/export.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["format"] == "sif2-plist" and d["keeplist"] == 4, d' "$work/export.json"
in_home "$home" export "$work/windows.sif2" --windows > /dev/null
# The binary form's header: format 10, UTF-8 flag, the magic.
test "$(head -c 8 "$work/windows.sif2" | od -An -tx1 | tr -d ' \n')" = "0a00000053494632"
# The choice is remembered: a plain export now writes the binary form again.
in_home "$home" export "$work/again.sif2" > /dev/null
cmp "$work/windows.sif2" "$work/again.sif2"
test "$(stat -c %a "$work/backup.sif2")" = 600

for file in backup.sif2 windows.sif2; do
  fresh="$work/fresh-$file"
  new_home "$fresh"
  in_home "$fresh" keeplist remove quillmoor.app > /dev/null
  in_home "$fresh" keeplist remove orrindale.de > /dev/null
  in_home "$fresh" import "$work/$file" --json > "$work/import.json"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["status"] == "imported", d' "$work/import.json"
  test "$(lists "$fresh")" = "$want"
done
# The property-list form also carried the saved search of the first start.
in_home "$work/fresh-backup.sif2" list --saved-search "Google Analytics" > /dev/null

# Only some components, and an invalid file.
only="$work/only"
new_home "$only"
in_home "$only" import "$work/backup.sif2" --only blacklist > /dev/null
test "$(in_home "$only" blacklist list)" = "ads.example"
printf 'not an interchange file' > "$work/broken.sif2"
status=0
in_home "$only" import "$work/broken.sif2" > "$work/out" 2>&1 || status=$?
test "$status" = 1
grep -q 'The file "broken.sif2" could not be opened because it is invalid.' "$work/out"

# --- Favourites and plug-ins -------------------------------------------------
printf '## Favourites\n1:Firefox:fav.example\n2:Chrome:other.example\n3:x:fav.example\n' > "$work/favorites.txt"
in_home "$only" import "$work/favorites.txt" > "$work/out"
grep -q '2 domains have been imported to Quillmoor.' "$work/out"
in_home "$only" keeplist list | grep -qx fav.example
mkdir -p "$work/Sample.qmplugin"
echo module > "$work/Sample.qmplugin/Sample.so"
# A plug-in runs with the user's rights: without --yes and without a terminal
# to ask on, the question takes its cancel choice and nothing is installed.
"$program" --home "$only" --layout linux import "$work/Sample.qmplugin" < /dev/null > "$work/out" 2>&1 || true
grep -q 'Do you want to install the plugin "Sample.qmplugin"?' "$work/out"
test ! -e "$only/.local/share/Quillmoor 2/Plug-Ins/Sample.qmplugin"
# A bundle whose library is a link is refused, even with --yes.
mkdir -p "$work/Linked.qmplugin"
ln -s "$work/Sample.qmplugin/Sample.so" "$work/Linked.qmplugin/Linked.so"
status=0
in_home "$only" import "$work/Linked.qmplugin" > "$work/out" 2>&1 || status=$?
test "$status" != 0
grep -q 'The plugin "Linked.qmplugin" could not be installed because an error occurred.' "$work/out"
grep -q 'It contains the link "Linked.qmplugin/Linked.so"' "$work/out"
test ! -e "$only/.local/share/Quillmoor 2/Plug-Ins/Linked.qmplugin"
in_home "$only" import "$work/Sample.qmplugin" > "$work/out"
grep -q 'The plugin "Sample.qmplugin" has been successfully installed.' "$work/out"
test -f "$only/.local/share/Quillmoor 2/Plug-Ins/Sample.qmplugin/Sample.so"

# --- Opening files as the desktop hands them over -----------------------------
opened="$work/opened"
new_home "$opened"
in_home "$opened" open "$work/backup.sif2" --json > "$work/open.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["status"] == "imported", d' "$work/open.json"
in_home "$opened" blacklist list | grep -qx ads.example
printf '## Favourites\n1:Firefox:opened.example\n' > "$work/opened.txt"
in_home "$opened" open "$work/opened.txt" > "$work/out"
grep -q '1 domains have been imported to Quillmoor.' "$work/out"
in_home "$opened" keeplist list | grep -qx opened.example
# The extension decides, exactly: other kinds are refused and nothing changes.
cp "$work/backup.sif2" "$work/backup.SIF2"
status=0
in_home "$opened" open "$work/backup.SIF2" > "$work/out" 2>&1 || status=$?
test "$status" = 1
grep -q 'The file "SIF2" could not be opened. Quillmoor 2 does not support files of this type.' "$work/out"
status=0
in_home "$opened" open "$work/broken.sif2" > "$work/out" 2>&1 || status=$?
test "$status" = 1
grep -q 'The file "broken.sif2" could not be opened because it is invalid.' "$work/out"

# Files named without a command, as the desktop entry hands them over, open
# as `open` opens them when there is no display; every file is tried.
handed="$work/handed"
new_home "$handed"
printf '## Favourites\n1:Firefox:handed.example\n' > "$work/handed.txt"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --home "$handed" --layout linux --yes \
  "$work/backup.sif2" "$work/backup.SIF2" "$work/handed.txt" > "$work/out" 2>&1 || status=$?
test "$status" = 1
grep -q 'does not support files of this type' "$work/out"
in_home "$handed" blacklist list | grep -qx ads.example
in_home "$handed" keeplist list | grep -qx handed.example
# A command's surplus argument is still refused.
status=0
in_home "$handed" browsers "$work/handed.txt" > "$work/out" 2>&1 || status=$?
test "$status" = 2
grep -q 'was not expected' "$work/out"

# --- Migration ---------------------------------------------------------------
old="$only/Library/Application Support/Quillmoor/Quillmoor Library.library"
mkdir -p "$old"
sqlite3 "$old/Cookie_Database.sqlite3" "
CREATE TABLE quillmoor_keeplist (root TEXT, keep INTEGER);
CREATE TABLE quillmoor_blacklist (root TEXT, keep INTEGER);
INSERT INTO quillmoor_keeplist VALUES ('old-kept.example', 1), ('old-not.example', 0);
INSERT INTO quillmoor_blacklist VALUES ('old-ads.example', 0);"
in_home "$only" migrate > "$work/out"
grep -q '2 domains have been imported to Quillmoor.' "$work/out"
in_home "$only" keeplist list | grep -qx old-kept.example
in_home "$only" blacklist list | grep -qx old-ads.example
test ! -e "$only/Library/Application Support/Quillmoor"
status=0
in_home "$only" migrate > /dev/null 2>&1 || status=$?
test "$status" = 1

# --- cookies.txt with curl and a Chromium profile ----------------------------
mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$home/.config/chromium/Default"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 120.0.6099.224'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
echo '{}' > "$home/.config/chromium/Default/Preferences"
store="$home/.config/chromium/Default/Cookies"
e=13644473600000000
qm_chromium_store "$store" "
INSERT INTO cookies VALUES(1,'.localhost','pref','dark','/',$e,0,0,1,1,1,1);
INSERT INTO cookies VALUES(2,'localhost','sid','a1b2','/',$e,0,1,2,1,1,1);
INSERT INTO cookies VALUES(3,'.other.example','lang','en','/',$e,0,0,3,1,1,1);
INSERT INTO cookies VALUES(4,'.other.example','sid','a' || char(27) || ']0;owned' || char(7) || 'b','/',$e,0,0,4,1,1,1);"

# A value that would retitle the terminal window is shown, not obeyed: no
# control character reaches the terminal, and the JSON form escapes it.
in_home "$home" show other.example > "$work/show"
grep -q 'sid=a␛]0;owned␇b ' "$work/show"
if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/show"; then exit 1; fi
in_home "$home" --json show other.example > "$work/show.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert any(c["value"] == "a\x1b]0;owned\x07b" for c in d["cookies"]), d' "$work/show.json"

# An export over a file another program made readable by everyone (curl -c
# does) holds cookie values afterwards: it is the owner's only.
printf '# Netscape HTTP Cookie File\n' > "$work/cookies.txt"
chmod 644 "$work/cookies.txt"
in_home "$home" export "$work/cookies.txt" --browser Chromium --domain localhost > /dev/null
test "$(stat -c %a "$work/cookies.txt")" = 600
head -n 1 "$work/cookies.txt" | grep -qx '# Netscape HTTP Cookie File'
grep -q $'^#HttpOnly_localhost\tFALSE\t/\tFALSE\t2000000000\tsid\ta1b2$' "$work/cookies.txt"
if grep -q other.example "$work/cookies.txt"; then exit 1; fi
in_home "$home" export "$work/cookies.json" --domain localhost > /dev/null
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert sorted(c["name"] for c in d) == ["pref", "sid"], d' "$work/cookies.json"

# A local server that answers with the Cookie header it received and sets one cookie.
port_file="$work/port"
python3 - "$port_file" > /dev/null 2>&1 <<'PY' &
import http.server, sys
class Echo(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = (self.headers.get("Cookie") or "").encode()
        self.send_response(200)
        self.send_header("Set-Cookie", "fromcurl=v42; Path=/; Max-Age=86400")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Echo)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.timeout = 30
for _ in range(4):
    server.handle_request()
PY
server_pid=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")
sent=$(curl -s --max-time 10 -b "$work/cookies.txt" "http://localhost:$port/" | tr ';' '\n' | sed 's/^ //' | sort | tr '\n' ' ')
test "$sent" = "pref=dark sid=a1b2 "

curl -s --max-time 10 -c "$work/curl-jar.txt" "http://localhost:$port/" > /dev/null
in_home "$home" import "$work/curl-jar.txt" --browser Chromium > "$work/out" 2>&1
grep -q '1 cookies have been imported to Chromium.' "$work/out"
test "$(sqlite3 "$store" "SELECT host_key || '/' || name FROM cookies WHERE name = 'fromcurl'")" = "localhost/fromcurl"
# A cookie for every host under a public suffix or an address is refused
# with its reason; the others are imported.
printf '.localhost\tTRUE\t/\tFALSE\t0\tdev\t1\n.co.uk\tTRUE\t/\tFALSE\t0\tsuper\t1\n.192.168.1.1\tTRUE\t/\tFALSE\t0\trouter\t1\nok.example\tFALSE\t/\tFALSE\t0\tkept\t1\n' > "$work/refused.txt"
status=0
in_home "$home" import "$work/refused.txt" --browser Chromium > "$work/out" 2>&1 || status=$?
test "$status" = 1
grep -q 'refused dev of .localhost: ".localhost" is a public suffix' "$work/out"
grep -q 'refused super of .co.uk: ".co.uk" is a public suffix' "$work/out"
grep -q 'refused router of .192.168.1.1: ".192.168.1.1" is an IP address' "$work/out"
grep -q '3 cookies of ".*refused.txt" were refused' "$work/out"
test "$(sqlite3 "$store" "SELECT group_concat(host_key, ' ') FROM cookies WHERE name IN ('dev', 'super', 'router', 'kept')")" = "ok.example"
# The store as it was before the import is kept.
test -n "$(find "$home/.local/share/Quillmoor 2/Store Backups" -path '*/Chromium/Cookies.sealed')"
# The cookie editors' JSON: exported with their keys (values included), and a
# file an editor wrote (no value, no path, no flags on one cookie) imports.
in_home "$home" export "$work/cookies.json" --browser Chromium --domain localhost > /dev/null
test "$(stat -c %a "$work/cookies.json")" = 600
python3 - "$work/cookies.json" <<'PY'
import json, sys
cookies = {c["name"]: c for c in json.load(open(sys.argv[1]))}
sid = cookies["sid"]
assert sid["value"] == "a1b2" and sid["hostOnly"] is True and sid["httpOnly"] is True, sid
assert sid["session"] is False and sid["expirationDate"] == 2000000000, sid
assert cookies["pref"]["domain"] == ".localhost" and cookies["pref"]["hostOnly"] is False, cookies["pref"]
assert all(c["sameSite"] in ("no_restriction", "lax", "strict", "unspecified") for c in cookies.values())
PY
printf '[{"domain": ".editor.example", "name": "bare"}, {"domain": "editor.example", "hostOnly": true, "name": "full", "value": "v", "path": "/p", "secure": true, "httpOnly": false, "sameSite": "lax", "session": false, "expirationDate": 2000000000.5, "storeId": "0"}]' > "$work/editor.json"
in_home "$home" import "$work/editor.json" --browser Chromium > "$work/out" 2>&1
grep -q '2 cookies have been imported to Chromium.' "$work/out"
test "$(sqlite3 "$store" "SELECT host_key || '|' || name || '|' || path || '|' || secure FROM cookies WHERE host_key LIKE '%editor.example' ORDER BY name")" = \
  "$(printf '.editor.example|bare|/|0\neditor.example|full|/p|1')"
printf '[{"name": "no domain"}]' > "$work/broken.json"
status=0
in_home "$home" import "$work/broken.json" --browser Chromium > "$work/out" 2>&1 || status=$?
test "$status" = 1

# Without a browser, a cookies.txt file is not taken.
status=0
in_home "$home" import "$work/curl-jar.txt" > /dev/null 2>&1 || status=$?
test "$status" = 2
echo "import and export: all checks passed"
