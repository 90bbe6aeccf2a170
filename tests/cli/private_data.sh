#!/usr/bin/env bash
# The data folder holds cookie values (trash, statistics, store backups): the
# first start makes it and what the program writes there the owner's only
# under the usual umask, and a later start tightens an installation that an
# earlier version left readable by everyone.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
home=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$home" "$root"' EXIT
# No installed browsers (an empty system root) and no talk to the maker's server.
export QUILLMOOR_HOME="$home" QUILLMOOR_LAYOUT=linux QUILLMOOR_ROOT="$root"
mkdir -p "$home/.config/Quillmoor 2"
qm_preferences "$home"
umask 022
data="$home/.local/share/Quillmoor 2"

# Fails, naming them, when a folder in the data folder is not 0700 or a file not 0600.
expect_private() {
  local open
  open=$(find "$data" \( -type d ! -perm 700 \) -o \( -type f ! -perm 600 \) -printf '%m %p\n')
  if [ -n "$open" ]; then
    echo "readable by others after $1:" >&2
    echo "$open" >&2
    exit 1
  fi
}

"$program" > /dev/null
test -f "$data/Quillmoor.sqlite"
expect_private "the first start"

echo "[Earlier] a line" >> "$data/Quillmoor.log"
mkdir -p "$data/Store Backups/2024-01-01T00-00-00.000Z/Chromium"
echo "cookie values" > "$data/Store Backups/2024-01-01T00-00-00.000Z/Chromium/Cookies"
find "$data" -type d -exec chmod 755 {} +
find "$data" -type f -exec chmod 644 {} +
"$program" > /dev/null
expect_private "a start in an installation readable by everyone"
