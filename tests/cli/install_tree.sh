#!/usr/bin/env bash
# The installed tree as a desktop sees it: folders only the installer can
# write, only what the program needs (no build files among the resources),
# the desktop entry, and the interchange types known to the MIME database so
# a file manager offers the program for them, with the exact extensions the
# program opens.
set -euo pipefail
build="$1"
for tool in update-mime-database desktop-file-validate; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is needed" >&2
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/usr"
# Installed under a umask that lets the group write, as some packagers' is:
# every folder is 0755 all the same.
(umask 002 && cmake --install "$build" --prefix "$prefix" > /dev/null)
loose=$(find "$prefix" -type d ! -perm 0755 -printf '%m %p\n')
if [ -n "$loose" ]; then
  echo "installed folders others could write into: $loose" >&2
  exit 1
fi

share="$prefix/share"
test -x "$prefix/bin/quillmoor"
test -f "$share/quillmoor/resources/Filter.dat"
test -f "$share/quillmoor/resources/home.html"
leftovers=$(find "$share/quillmoor" \( -name CMakeFiles -o -name 'cmake_install.cmake' -o -name Makefile \
  -o -name 'CTestTestfile.cmake' -o -name '*.ninja' \) -print)
if [ -n "$leftovers" ]; then
  echo "build files installed: $leftovers" >&2
  exit 1
fi

desktop-file-validate "$share/applications/quillmoor.desktop"
update-mime-database "$share/mime"
# Every type the entry names is defined by the installed package.
types=$(sed -n 's/^MimeType=//p' "$share/applications/quillmoor.desktop" | tr ';' '\n' | sed '/^$/d')
test -n "$types"
for type in $types; do
  test -f "$share/mime/${type}.xml" || { echo "no MIME type $type" >&2; exit 1; }
done
# The extensions map to those types, and only in the case the program opens.
XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/none" /usr/bin/python3 - <<'PY'
from gi.repository import Gio
cases = [("backup.sif2", "application/x-quillmoor-sif2"),
         ("old.sif", "application/x-quillmoor-sif"),
         ("backup.SIF2", None)]
for name, want in cases:
    guessed, _ = Gio.content_type_guess(name, None)
    if want is None:
        assert not guessed.startswith("application/x-quillmoor"), (name, guessed)
    else:
        assert guessed == want, (name, guessed, want)
PY
