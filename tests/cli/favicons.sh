#!/usr/bin/env bash
# `favicons fetch` against a local server that plays a few sites: one with an
# icon link, one with only favicon.ico, one whose page never ends. Nothing is
# fetched while the preference is off; icons land in the program's store
# and a second fetch answers from it.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed to build the Chromium profile" >&2
  exit 77
fi
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
port_file="$work/port"
python3 - "$port_file" > /dev/null 2>&1 <<'PY' &
import http.server, socketserver, sys, time
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><circle cx="24" cy="24" r="20" fill="blue"/></svg>'
class Sites(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == "/sites/linked.example":
            self.answer(b'<html><head><link rel="shortcut icon" href="/i/logo.svg"></head></html>', "text/html")
        elif self.path == "/sites/linked.example/i/logo.svg" or self.path == "/sites/plain.example/favicon.ico":
            self.answer(SVG, "image/svg+xml")
        elif self.path == "/sites/plain.example":
            self.answer(b"<html><head><title>plain</title></head></html>", "text/html")
        elif self.path == "/sites/endless.example":
            # Promises more than it sends and then stalls: the fetcher's time limit ends it.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<html><head>")
            self.wfile.flush()
            time.sleep(40)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Sites)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.timeout = 120
for _ in range(12):
    server.handle_request()
PY
server_pid=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

home="$work/home"
root="$work/root"
mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$home/.config/chromium/Default" "$home/.config/Quillmoor 2"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 120.0.6099.224'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
echo '{}' > "$home/.config/chromium/Default/Preferences"
e=13644473600000000
qm_chromium_store "$home/.config/chromium/Default/Cookies" "
INSERT INTO cookies VALUES(1,'.linked.example','a','1','/',$e,0,0,1,1,1,1);
INSERT INTO cookies VALUES(2,'.plain.example','b','1','/',$e,0,0,2,1,1,1);
INSERT INTO cookies VALUES(3,'.endless.example','c','1','/',$e,0,0,3,1,1,1);
INSERT INTO cookies VALUES(4,'.missing.example','d','1','/',$e,0,0,4,1,1,1);"
export QUILLMOOR_ROOT="$root"
prefs() {
  qm_preferences "$home" "<key>kAutoDownloadFavicons</key><$1/>
<key>kFaviconSiteAddress</key><string>http://127.0.0.1:$port/sites/{}</string>"
}
run() { "$program" --home "$home" --layout linux "$@"; }

prefs false
status=0
run favicons fetch > /dev/null 2> "$work/err" || status=$?
test "$status" = 1
grep -q kAutoDownloadFavicons "$work/err"

prefs true
run --json favicons fetch > "$work/fetch.json" 2> "$work/err"
python3 - "$work/fetch.json" <<'PYCHECK'
import json, sys
d = json.load(open(sys.argv[1]))
icons = d["iconBytes"]
assert icons["linked.example"] and icons["plain.example"], d
assert icons["endless.example"] is None and icons["missing.example"] is None, d
assert d["downloaded"] == 2 and d["alreadyStored"] == 0 and d["failed"] == 2, d
PYCHECK
run --json favicons fetch > "$work/again.json" 2> /dev/null
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["alreadyStored"] == 2 and d["downloaded"] == 0, d' "$work/again.json"
run favicons | grep -qx 'linked.example  icon'
echo "favicons: all checks passed"
