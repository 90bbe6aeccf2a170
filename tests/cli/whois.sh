#!/usr/bin/env bash
# `whois DOMAIN` against a local server that plays the whois service: it
# answers the registrant; the address is printed without the control
# characters of the answer, and an unknown domain ends with status 1 and the
# service's reason. Over plain http a challenge is never answered with the
# credentials.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
port_file="$work/port"
python3 - "$port_file" "$work/credentials" > /dev/null 2>&1 <<'PY' &
import http.server, json, sys
class Whois(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.headers.get("Authorization") is not None:
            open(sys.argv[2], "a").write(self.headers.get("Authorization") + "\n")
        if self.path == "/whois/locked.example/properties":
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="whois"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        contacts = []
        if self.path == "/whois/example.com/properties":
            contacts = [{"name": "Jane Doe", "organization": "Example Inc.", "city": "Berlin", "zip": "10115",
                         "country": "DE", "phone": 4930123}]
        if self.path == "/whois/escape.example/properties":
            contacts = [{"name": "Jane\u001b]0;owned\u0007 Doe", "email": "x\u001b[2Jy@example.com"}]
        body = json.dumps({"response": {"properties": {"registrant_contacts": contacts}}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Whois)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.timeout = 30
for _ in range(8):
    server.handle_request()
PY
server_pid=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

home="$work/home"
mkdir -p "$home/.config/Quillmoor 2" "$work/root"
export QUILLMOOR_ROOT="$work/root"
qm_preferences "$home" "<key>kWhoisServiceAddress</key><string>http://127.0.0.1:$port</string>"
run() { "$program" --home "$home" --layout linux "$@"; }

run whois www.example.com > "$work/out"
test "$(cat "$work/out")" = "$(printf 'Registrant of example.com:\nJane Doe\nExample Inc.\nBerlin 10115 \nDE')"
run --json whois example.com > "$work/out.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["domain"] == "example.com" and "phone" not in d, d' "$work/out.json"
status=0
run whois nobody.example > /dev/null 2> "$work/err" || status=$?
test "$status" = 1
grep -q 'This domain does not provide any domain registrant information.' "$work/err"
run whois escape.example > "$work/out"
test "$(cat "$work/out")" = "$(printf 'Registrant of escape.example:\nJane␛]0;owned␇ Doe\nx␛[2Jy@example.com')"
status=0
run whois locked.example > /dev/null 2> "$work/err" || status=$?
test "$status" = 1
grep -q 'The whois service asks for credentials, which are only ever sent over https.' "$work/err"
test ! -e "$work/credentials"
echo "whois: all checks passed"
