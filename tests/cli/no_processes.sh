#!/usr/bin/env bash
# Finding browsers starts no process: `browsers`, `list`, Tab completion and
# a scheduled cleaning, run under strace with browsers of every kind
# installed (whose programs would answer --version), execute nothing but the
# program itself. Skipped (77) without strace.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
if ! command -v strace > /dev/null; then
  echo "strace is needed to watch the program's processes" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"
ran="$work/ran"

mkdir -p "$root/usr/share/applications" "$root/usr/bin" "$root/var/lib/dpkg/info" "$home/.config/Quillmoor 2" \
  "$home/.config/chromium/Default" "$home/.mozilla/firefox/qm.default"
qm_preferences "$home"
: > "$root/var/lib/dpkg/status"
# entry, program, package, version
for browser in "chromium.desktop chromium chromium 156.0.8078.149-1~deb12u1" \
               "firefox-esr.desktop firefox-esr firefox-esr 153.9.0esr-1~deb12u1" \
               "org.gnome.Epiphany.desktop epiphany epiphany-browser 43.1-1" \
               "org.qutebrowser.qutebrowser.desktop qutebrowser qutebrowser 2.5.3-1" \
               "org.kde.falkon.desktop falkon falkon 22.12.1-2" \
               "konqbrowser.desktop konqueror konqueror 4:22.12.3-1"; do
  set -- $browser
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/usr/bin/%s %%u\n' "$2" "$2" \
    > "$root/usr/share/applications/$1"
  printf '#!/bin/sh\necho "$0" >> "%s"\necho "Browser 1.0"\n' "$ran" > "$root/usr/bin/$2"
  chmod +x "$root/usr/bin/$2"
  printf 'Package: %s\nStatus: install ok installed\nVersion: %s\n\n' "$3" "$4" >> "$root/var/lib/dpkg/status"
  printf '/usr/bin/%s\n/usr/share/applications/%s\n' "$2" "$1" > "$root/var/lib/dpkg/info/$3.list"
done
echo '{}' > "$home/.config/chromium/Default/Preferences"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=qm.default\nDefault=1\n' > "$home/.mozilla/firefox/profiles.ini"
export QUILLMOOR_ROOT="$root"
run() { "$program" --home "$home" --layout linux "$@"; }

run schedule add "Nightly" cookies --every day > /dev/null 2>&1

traced() {
  local name="$1"
  shift
  QUILLMOOR_HOME="$home" QUILLMOOR_LAYOUT=linux ASAN_OPTIONS=detect_leaks=0 \
    strace -f -e trace=execve -qq -o "$work/$name.trace" \
    "$program" "$@" > "$work/$name.out" 2> "$work/$name.err" || true
  local started
  started=$(grep -c 'execve(' "$work/$name.trace" || true)
  if [ "$started" -ne 1 ]; then
    echo "FAIL: $name started other programs:" >&2
    cat "$work/$name.trace" >&2
    exit 1
  fi
}
traced browsers browsers
traced list list
traced complete --complete -- list --browser ""
traced schedule -schedule Nightly
if [ -e "$ran" ]; then
  echo "FAIL: a browser was run:" >&2
  cat "$ran" >&2
  exit 1
fi

# The versions are what the packages installed.
for expected in "Chromium 156.0.8078.149" "Mozilla Firefox 153.9.0esr" "GNOME Web 43.1" "qutebrowser 2.5.3" \
                "Falkon 22.12.1" "Konqueror 22.12.3"; do
  grep -q "^$expected" "$work/browsers.out" || { echo "FAIL: no \"$expected\" in:" >&2; cat "$work/browsers.out" >&2; exit 1; }
done
grep -q '^Chromium$\|^Konqueror$' "$work/complete.out" || { echo "FAIL: completion: $(cat "$work/complete.out")" >&2; exit 1; }
echo "no process started"
