#!/usr/bin/env bash
# Smart rules and saved searches from the command line: added, renamed and
# removed; bad conditions, the untitled name and unknown names refused with
# one error line; undo with nothing recorded and warnings reset say so.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
home=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$home" "$root"' EXIT
export QUILLMOOR_ROOT="$root"
qm_preferences "$home"
run() { "$program" --home "$home" --layout linux "$@"; }
expect_fail() {
  local want="$1"; shift
  local got=0
  run "$@" > /dev/null 2> "$home/err" || got=$?
  [ "$got" = "$want" ] || { echo "quillmoor $*: status $got, expected $want" >&2; exit 1; }
  [ "$(grep -c '^quillmoor: ' "$home/err")" = 1 ] || { echo "quillmoor $*: one error line expected" >&2; cat "$home/err" >&2; exit 1; }
}

run rules add Trackers --match 'domain ENDSWITH "tracker.test"' --keep > /dev/null
run --json rules list > "$home/rules.json"
python3 - "$home/rules.json" <<'PY'
import json, sys
rules = {r["name"]: r for r in json.load(open(sys.argv[1]))}
assert rules["Trackers"]["keep"] is True and rules["Trackers"]["enabled"] is True, rules
assert rules["Trackers"]["predicate"] == 'domain ENDSWITH "tracker.test"', rules
PY
expect_fail 2 rules add Broken --match 'domain ENDS'
expect_fail 2 rules add "Untitled Smart Rule" --match 'domain == "x"'
expect_fail 1 rules add Trackers --match 'domain == "x"'
run rules rename Trackers "Tracker sites" > /dev/null
run rules list | grep -q '^Tracker sites	keep	'
expect_fail 1 rules remove Trackers
run rules remove "Tracker sites" > /dev/null
! run rules list | grep -q 'Tracker'

run searches save Shops 'sh"op' --by domain,name > /dev/null
run --json searches list | python3 -c '
import json, sys
s = {x["name"]: x["predicate"] for x in json.load(sys.stdin)}
assert s["Shops"].startswith("domain CONTAINS[cd] \"sh\\\"op\" OR count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd]"), s'
expect_fail 1 searches save Shops other
run searches rename Shops Stores > /dev/null
expect_fail 1 searches remove Shops
run searches remove Stores > /dev/null

test "$(run undo)" = "There is nothing to undo."
test "$(run warnings reset)" = "Every question will be asked again."
run overview | grep -q "One-click cleaning would remove"
