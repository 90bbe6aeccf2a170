#!/usr/bin/env bash
# The Debian package as a user gets it: everything under /usr where Debian
# keeps it (the private library beside the program's plug-ins, the manual
# page, completions, desktop files), dependencies computed from the binaries,
# no run path into the build tree, lintian without errors, and an install
# and removal that leave nothing of the package behind.
set -euo pipefail
build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is needed" >&2
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

# Built under a umask that lets the group write, as some packagers' is.
(cd "$work" && umask 002 && cpack -G DEB --config "$build/CPackConfig.cmake" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip > cpack.log) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/quillmoor_*_amd64.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')

arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for path in /usr/bin/quillmoor "/usr/lib/$arch/quillmoor/libcookies.so.2" \
  "/usr/lib/$arch/quillmoor/quillmoor-window.so" "/usr/lib/$arch/quillmoor/libquillmoor-cli.so" \
  "/usr/lib/$arch/quillmoor/plugins/Whale.qmplugin/Whale.so" \
  /usr/share/man/man1/quillmoor.1.gz /usr/share/bash-completion/completions/quillmoor \
  /usr/share/zsh/vendor-completions/_quillmoor /usr/share/fish/vendor_completions.d/quillmoor.fish \
  /usr/share/applications/quillmoor.desktop /usr/share/metainfo/de.orrindale.quillmoor.metainfo.xml \
  /usr/share/mime/packages/de.orrindale.quillmoor.xml /usr/share/icons/hicolor/scalable/apps/quillmoor.svg \
  /usr/share/quillmoor/resources/Filter.dat /usr/share/doc/quillmoor/copyright \
  /usr/share/doc/quillmoor/changelog.gz; do
  grep -qxF "$path" <<< "$contents" || fail "the package lacks $path"
done
loose=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}')
test -z "$loose" || fail "folders of the package others could write into: $loose"
if grep -E '/CMakeFiles/|cmake_install\.cmake|/include/|\.a$|/libcookies\.so$' <<< "$contents"; then
  fail "the package carries build or development files"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libsqlite3-0 libcurl4 libqt6widgets6 libxml2; do
  grep -q "$library" <<< "$depends" || fail "Depends lacks $library: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
program_version=$("$build/quillmoor" --version)
grep -qx "Quillmoor $version" <<< "$program_version" || fail "package version $version is not the program's"

mkdir -p "$work/x"
dpkg-deb -x "$deb" "$work/x"
runpath=$(readelf -d "$work/x/usr/bin/quillmoor" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
test "$runpath" = "\$ORIGIN/../lib/$arch/quillmoor" || fail "run path: $runpath"
# The installed program finds its window module (and loads no Qt without it).
# (Read whole first: grep -q may close the pipe early under pipefail.)
program_needs=$(readelf -d "$work/x/usr/bin/quillmoor")
module_needs=$(readelf -d "$work/x/usr/lib/$arch/quillmoor/quillmoor-window.so")
if grep -q 'NEEDED.*libQt6' <<< "$program_needs"; then
  fail "the program itself links Qt"
fi
grep -q 'NEEDED.*libQt6Widgets' <<< "$module_needs" || fail "the window module does not link Qt Widgets"

lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || true
if grep '^E:' "$work/lintian"; then
  fail "lintian reports errors"
fi

# Install and remove into a root of its own: nothing of the package stays.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless -i "$deb" > /dev/null
test -x "$root/usr/bin/quillmoor" || fail "dpkg did not install the program"
# The installed program reads the installed resources: the cookie
# definitions, the preferences' defaults and the library's configuration.
mkdir -p "$work/installed-home"
installed() {
  env -u QUILLMOOR_RESOURCES QUILLMOOR_HOME="$work/installed-home" QUILLMOOR_LAYOUT=linux \
    QUILLMOOR_ROOT="$work/x" "$root/usr/bin/quillmoor" "$@"
}
installed_version=$(installed --version)
grep -q "^Cookie definitions [0-9]" <<< "$installed_version" ||
  fail "the installed program reads no definitions: $installed_version"
installed --verbose list > "$work/installed-list" 2>&1 ||
  fail "the installed program's list failed: $(cat "$work/installed-list")"
if grep -i "missing\|not yet compatible" "$work/installed-list"; then
  fail "the installed program lacks its resources"
fi
# They are the installed ones, not the build tree's: without the installed
# definitions there are none.
mv "$root/usr/share/quillmoor/resources/Filter.dat" "$work/Filter.dat"
installed_version=$(installed --version)
grep -q "^Cookie definitions: none can be read" <<< "$installed_version" ||
  fail "the installed program read definitions from elsewhere: $installed_version"
mv "$work/Filter.dat" "$root/usr/share/quillmoor/resources/Filter.dat"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --purge quillmoor > /dev/null
left=$(find "$root/usr" -mindepth 1 -not -type d 2> /dev/null || true)
test -z "$left" || fail "left after removal: $left"
