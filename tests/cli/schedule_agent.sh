#!/usr/bin/env bash
# Schedules made on the command line become systemd user units that
# systemd-analyze accepts; the unit's own command line, run the way the timer
# runs it, cleans exactly what "quillmoor -schedule NAME" cleans; a second run
# of a schedule while one runs says so and ends with 0; a program in a folder
# others can write gets no unit; the macos layout writes the launch agent
# property list.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$(realpath "$1")"
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is needed to build the Chromium profile" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/usr/share/applications" "$root/usr/bin"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %%U\n' \
  > "$root/usr/share/applications/chromium.desktop"
printf "#!/bin/sh\necho 'Chromium 120.0.6099.224'\n" > "$root/usr/bin/chromium"
chmod +x "$root/usr/bin/chromium"
export QUILLMOOR_ROOT="$root"
# No user manager here: the units are written and wait for the next login.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR="$work/runtime"

# A home with one Chromium profile.
make_home() {
  local home="$1"
  mkdir -p "$home/.config/chromium/Default" "$home/.config/Quillmoor 2"
  echo '{}' > "$home/.config/chromium/Default/Preferences"
  qm_preferences "$home"
  local e=13644473600000000
  qm_chromium_store "$home/.config/chromium/Default/Cookies" "
INSERT INTO cookies VALUES(1,'.alpha.de','_ga','x','/',$e,0,0,1,1,1,1);
INSERT INTO cookies VALUES(2,'.alpha.de','lang','en','/',$e,0,0,2,1,1,1);
INSERT INTO cookies VALUES(3,'www.kept.de','_k','x','/',$e,1,0,3,1,1,1);
INSERT INTO cookies VALUES(4,'.bravo.de','theme','dark','/',$e,0,1,4,1,1,1);"
}
rows() { sqlite3 "$1/.config/chromium/Default/Cookies" "SELECT host_key || '/' || name FROM cookies ORDER BY 1" | tr '\n' ' '; }

by_hand="$work/by hand"
by_timer="$work/by timer"
for home in "$by_hand" "$by_timer"; do
  make_home "$home"
  "$program" --home "$home" --layout linux keeplist add kept.de > /dev/null
  "$program" --home "$home" --layout linux schedule add "Weekly Clean" cookies --every week \
    --start "2026-12-14 08:30" > "$work/out" 2> "$work/err"
done
grep -q 'Your cleaning schedule has been saved.' "$work/out" "$work/err"
grep -q 'takes effect at your next login' "$work/out" "$work/err"

units="$by_timer/.config/systemd/user"
service="$units/de.quillmoor2.weeklyclean.service"
timer="$units/de.quillmoor2.weeklyclean.timer"
test -f "$service" && test -f "$timer"
test -f "$by_timer/.local/share/Quillmoor 2/LaunchAgents/de.quillmoor2.weeklyclean.plist"
test "$(readlink "$units/timers.target.wants/de.quillmoor2.weeklyclean.timer")" = "$timer"
grep -qx 'OnCalendar=Mon \*-\*-\* 08:30:00' "$timer"
grep -qx 'Persistent=true' "$timer"
grep -qF "ExecStart=\"$program\" \"-schedule\" \"Weekly Clean\"" "$service"

if command -v systemd-analyze > /dev/null; then
  (cd "$units" && systemd-analyze verify ./de.quillmoor2.weeklyclean.service ./de.quillmoor2.weeklyclean.timer)
fi

# The list says when it runs next.
"$program" --home "$by_timer" --layout linux schedule list > "$work/list"
grep -q '^Weekly Clean: cookies; This schedule will run on ' "$work/list"

# The service's command line, run as systemd runs it: its environment and
# its words, unquoted as systemd unquotes them.
python3 - "$service" > "$work/command" <<'PY'
import sys, json
env, words = {}, None
def unquote(value):
    out, i, parts, cur, quoted = [], 0, [], "", False
    while i < len(value):
        c = value[i]
        if c == '"':
            quoted = not quoted
        elif c == "\\" and i + 1 < len(value):
            i += 1
            cur += {"n": "\n"}.get(value[i], value[i])
        elif c in "%$" and value[i + 1:i + 2] == c:
            cur += c
            i += 1
        elif c == " " and not quoted:
            parts.append(cur); cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    if line.startswith("Environment="):
        key, _, value = unquote(line[len("Environment="):])[0].partition("=")
        env[key] = value
    elif line.startswith("ExecStart="):
        words = unquote(line[len("ExecStart="):])
print(json.dumps({"env": env, "argv": words}))
PY
before="$(rows "$by_timer")"
python3 - "$work/command" <<'PY'
import json, os, subprocess, sys
command = json.load(open(sys.argv[1]))
env = {k: v for k, v in os.environ.items() if k in ("PATH", "QUILLMOOR_ROOT", "QUILLMOOR_RESOURCES",
                                                    "ASAN_OPTIONS", "UBSAN_OPTIONS")}
env.update(command["env"])
sys.exit(subprocess.run(command["argv"], env=env, stdin=subprocess.DEVNULL).returncode)
PY
"$program" --home "$by_hand" --layout linux -schedule "Weekly Clean"
test "$(rows "$by_timer")" = "$(rows "$by_hand")"
test "$(rows "$by_timer")" != "$before"
test "$(rows "$by_timer")" = ".alpha.de/lang .bravo.de/theme www.kept.de/_k "

# A second run of the schedule while one runs.
lock="$by_hand/.local/share/Quillmoor 2/Locks/de.quillmoor2.weeklyclean.plist.lock"
status=0
flock "$lock" "$program" --home "$by_hand" --layout linux -schedule "Weekly Clean" 2> "$work/err" || status=$?
test "$status" = 0
grep -q 'The schedule "Weekly Clean" is running already.' "$work/err"

# Edit, disable, enable and remove.
"$program" --home "$by_timer" --layout linux schedule edit "Weekly Clean" cookies history --every 4weeks > /dev/null
grep -q '^ExecCondition=' "$service"
grep -qx 'OnCalendar=\*-\*-\* 08:30:00' "$timer"
"$program" --home "$by_timer" --layout linux schedule disable "Weekly Clean" > /dev/null
test ! -e "$units/timers.target.wants/de.quillmoor2.weeklyclean.timer"
test -f "$timer"
"$program" --home "$by_timer" --layout linux schedule list | grep -q 'will not run this schedule until it is re-enabled'
"$program" --home "$by_timer" --layout linux schedule enable "Weekly Clean" > /dev/null
test -L "$units/timers.target.wants/de.quillmoor2.weeklyclean.timer"
"$program" --home "$by_timer" --layout linux schedule edit "Weekly Clean" --rename "Daily" --every day > /dev/null
test ! -e "$service" && test ! -e "$timer"
test -f "$units/de.quillmoor2.daily.timer"
"$program" --home "$by_timer" --layout linux schedule remove Daily > /dev/null
test -z "$(ls "$units" | grep quillmoor2 || true)"
status=0
"$program" --home "$by_timer" --layout linux schedule add X cookies --every hourly 2> /dev/null || status=$?
test "$status" = 2

# Where the program lies decides whether a unit may name it: a timer runs
# whatever is at that path, so a folder others can write is refused, with
# the folder named. A written unit names the program and carries nothing of
# this run's root or resources folders.
mkdir -p "$work/programs"
chmod 0755 "$work/programs"
while read -r place mode refused; do
  folder="$work/programs/$place"
  mkdir -p "$folder"
  cp "$program" "$folder/quillmoor"
  chmod "$mode" "$folder"
  home="$work/home of $place"
  make_home "$home"
  service="$home/.config/systemd/user/de.quillmoor2.nightly.service"
  status=0
  "$folder/quillmoor" --home "$home" --layout linux schedule add Nightly cookies --every day \
    > "$work/out" 2> "$work/err" || status=$?
  if [ "$refused" = no ]; then
    test "$status" = 0
    grep -qxF "ExecStart=\"$folder/quillmoor\" \"-schedule\" \"Nightly\"" "$service"
    grep -qxF "Environment=\"QUILLMOOR_HOME=$home\"" "$service"
    if grep -e QUILLMOOR_ROOT -e QUILLMOOR_RESOURCES -e "$root" "$service"; then
      echo "the unit of a program in \"$place\" carries this run's environment" >&2
      exit 1
    fi
  else
    test "$status" != 0
    grep -qF "\"$folder\" can be written by other users (mode $mode)" "$work/out" "$work/err"
    test ! -e "$service"
    test ! -e "$home/.local/share/Quillmoor 2/LaunchAgents/de.quillmoor2.nightly.plist"
    test -z "$("$program" --home "$home" --layout linux schedule list)"
  fi
  chmod 0755 "$folder"
done <<'PLACES'
safe 0755 no
open 0777 yes
team 0775 yes
PLACES

# The macos layout: the launch agent property list as launchd reads it.
mac="$work/mac"
mkdir -p "$mac/Library/Preferences" "$root/usr/bin"
cp "$by_hand/.config/Quillmoor 2/de.orrindale.quillmoor.plist" "$mac/Library/Preferences/"
cp "$program" "$root/usr/bin/quillmoor"
"$program" --home "$mac" --layout macos schedule add "Weekly Clean" cookies cache --every week \
  --start "2026-12-14 08:30" > /dev/null 2>&1
python3 - "$mac/Library/LaunchAgents/de.quillmoor2.weeklyclean.plist" <<'PY'
import plistlib, sys
agent = plistlib.load(open(sys.argv[1], "rb"))
assert agent == {"Label": "Weekly Clean", "Disabled": False,
                 "ProgramArguments": ["quillmoor", "-schedule", "Weekly Clean"],
                 "StartCalendarInterval": {"Minute": 30, "Hour": 8, "Weekday": 1}}, agent
PY
echo "schedule agent: all checks passed"
