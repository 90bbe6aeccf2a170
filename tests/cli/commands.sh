#!/usr/bin/env bash
# The commands as a user runs them on a home without browsers: the keeplist
# and blacklist commands change and show the lists, `list --json` and
# `clean --json` print one valid JSON document, and bad input ends with one
# line on standard error and the documented status.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
home=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$home" "$root"' EXIT
# No installed browsers (an empty system root) and no talk to the maker's server.
export QUILLMOOR_ROOT="$root"
mkdir -p "$home/.config/Quillmoor 2"
qm_preferences "$home"

run() { "$program" --home "$home" --layout linux "$@"; }

# Expects a status, and exactly one line on standard error when it is not 0.
expect_status() {
  local want="$1"; shift
  local got=0
  run "$@" > "$home/out" 2> "$home/err" || got=$?
  if [ "$got" != "$want" ]; then
    echo "quillmoor $*: status $got, expected $want" >&2; cat "$home/err" >&2; exit 1
  fi
  if [ "$want" != 0 ] && [ "$(grep -c '^quillmoor: ' "$home/err")" != 1 ]; then
    echo "quillmoor $*: expected one error line, got:" >&2; cat "$home/err" >&2; exit 1
  fi
}

json_valid() { python3 -c 'import json,sys; json.load(sys.stdin)' < "$1"; }

# The first start keeplists the product's and the maker's sites and stores
# the sample search; a later start adds nothing again.
expect_status 0 keeplist list
test "$(cat "$home/out")" = "$(printf 'quillmoor.app\norrindale.de')"
expect_status 0 keeplist remove quillmoor.app
expect_status 0 keeplist remove orrindale.de
expect_status 0 keeplist list
test "$(cat "$home/out")" = ""
expect_status 0 list --saved-search "Google Analytics" --json
test "$(python3 -c 'import json,sys; print(json.load(sys.stdin))' < "$home/out")" = "[]"
expect_status 1 list --saved-search "No Such Search"
expect_status 2 list --sort colour

# Lists.
expect_status 0 keeplist add www.shop.example,news.example.org
expect_status 0 keeplist list
test "$(cat "$home/out")" = "$(printf 'shop.example\nexample.org')"
expect_status 0 blacklist add ads.example
expect_status 0 keeplist remove example.org
expect_status 0 keeplist
test "$(cat "$home/out")" = "shop.example"
expect_status 0 --json blacklist
json_valid "$home/out"
python3 -c 'import json,sys; assert json.load(sys.stdin) == ["ads.example"]' < "$home/out"
expect_status 1 keeplist remove ads.example
expect_status 1 keeplist add 'bad#'
expect_status 2 keeplist frobnicate

# The view of a home without cookies.
expect_status 0 list --json
json_valid "$home/out"
test "$(python3 -c 'import json,sys; print(json.load(sys.stdin))' < "$home/out")" = "[]"
expect_status 0 clean --json
python3 -c 'import json,sys; assert json.load(sys.stdin) == {"removed": 0, "cookies": [], "failed": []}' < "$home/out"

expect_status 0
grep -q '^Web browsers: none found$' "$home/out"
test "$(tail -n 1 "$home/out")" = "One-click cleaning would remove 0 cookies."
expect_status 0 --json
python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["browsers"] == [] and d["oneClickCleaning"] == 0, d' < "$home/out"

# Trash, similar domains, logins and maintenance on a home without cookies.
expect_status 0 trash
grep -q '^The trash is empty.$' "$home/out"
expect_status 0 trash empty
expect_status 1 trash restore nowhere.example
expect_status 1 trash add nowhere.example
expect_status 2 trash frobnicate
expect_status 1 similar nowhere.example
expect_status 0 logins
grep -q '^There are no new domains to add to your keeplist.$' "$home/out"
expect_status 0 --json maintain --measure
python3 -c 'import json,sys; d=json.load(sys.stdin); assert sorted(d["tasks"]) == ["cache", "downloads", "history", "local-storage"], d' < "$home/out"
expect_status 2 maintain frobnicate

# A scheduled run without a name ends at once; with an unknown name the
# program starts as usual.
expect_status 0 -schedule
grep -q 'No schedule name specified after the "-schedule" flag.' "$home/err"
expect_status 0 -schedule "No Such Schedule"
grep -q 'No schedule named "No Such Schedule" could be found.' "$home/err"
test "$(tail -n 1 "$home/out")" = "One-click cleaning would remove 0 cookies."

# Bad input.
expect_status 2 frobnicate
expect_status 2 list --browser "No Such Browser"
expect_status 1 show nowhere.example
got=0
"$program" --home "$home" --layout windows list > /dev/null 2> "$home/err" || got=$?
test "$got" = 2
grep -q '^quillmoor: --layout must be' "$home/err"

# Browsers and definitions.
expect_status 0 browsers --json
python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["installed"] == [] and d["outdated"] == [] and d["insecure"] == [], d' < "$home/out"
expect_status 2 browsers profile "No Such Browser"
expect_status 0 definitions
grep -q '^Using cookie definitions ' "$home/out"
printf 'not a definitions payload' > "$home/bad.dat"
expect_status 1 definitions install "$home/bad.dat"
expect_status 1 definitions install "$home/missing.dat"
expect_status 0 definitions
grep -q '^Using cookie definitions ' "$home/out"
