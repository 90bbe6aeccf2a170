#!/usr/bin/env bash
# What a shell user meets besides the commands: completion that knows the
# commands, options, option values and installed browsers (answered by the
# program's hidden query, and through the real bash, zsh and fish scripts), a
# manual page that lists every command and option --help lists, a version
# line naming the definitions, and a quiet standard error unless --verbose.
set -euo pipefail
. "$(dirname "$0")/test_home.sh"
program="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
manual="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
root="$work/root"
mkdir -p "$home/.config/Quillmoor 2" "$root/usr/share/applications" "$home/.config/vivaldi/Default"
qm_preferences "$home"
# One installed browser with a profile, and one installed but never started.
printf '[Desktop Entry]\nType=Application\nName=Vivaldi\nExec=vivaldi-stable\n' \
  > "$root/usr/share/applications/vivaldi-stable.desktop"
sqlite3 "$home/.config/vivaldi/Default/Cookies" \
  "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
   INSERT INTO meta VALUES('version','21');"
printf '[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium\n' \
  > "$root/usr/share/applications/chromium.desktop"
export QUILLMOOR_ROOT="$root" QUILLMOOR_HOME="$home" QUILLMOOR_LAYOUT=linux

fail() { echo "$*" >&2; exit 1; }

# --- The program's answers, word by word ----------------------------------------
# words typed (the last one being completed) | a line that must be among the answers | a line that must not
cases=(
  "|list|--home"
  "li|list|browsers"
  "list --so|--sort|--search-x"
  "list --sort |domain|list"
  "list --sort d|domain|unread"
  "export out --format |cookies.txt|sif"
  "--layout |linux|list"
  "maintain |local-storage|list"
  "open |@files|list"
  "import |@files|list"
  "|@files|"
  "--home |@folders|list"
  "clean --browser |Vivaldi|Firefox"
  "copy example.org --from |Vivaldi|list"
  "copy example.org --from Vivaldi --to |Chromium|list"
  "copy example.org --|--replace|--dry-run"
  "browsers profile |Vivaldi|list"
  "clean --|--dry-run|--sort"
  "clean --|--verbose|--complete"
  "schedule add x cookies --every |4weeks|list"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r typed want unwanted <<< "$entry"
  read -r -a words <<< "$typed"
  [[ $typed == *" " || -z $typed ]] && words+=("")
  answers=$("$program" --complete -- "${words[@]}")
  grep -qxF -- "$want" <<< "$answers" || fail "completing '$typed': no '$want' in: $answers"
  if [ -n "$unwanted" ] && grep -qxF -- "$unwanted" <<< "$answers"; then
    fail "completing '$typed': '$unwanted' should not be offered"
  fi
done
# Completion reads no cookie store and starts nothing: no store is opened.
test ! -e "$home/.local/share/Quillmoor 2/Quillmoor.sqlite" || fail "completion opened the program's store"

# --- The real shells' scripts --------------------------------------------------
bin="$work/bin"
mkdir -p "$bin"
ln -s "$program" "$bin/quillmoor"
export PATH="$bin:$PATH"
completions="$source_dir/app/shell/cli/completions"
reply=$(bash -c 'source "$1"; COMP_WORDS=(quillmoor clean --browser ""); COMP_CWORD=3; _quillmoor
                 printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/quillmoor.bash")
grep -qxF 'Vivaldi' <<< "$reply" || fail "bash: no Vivaldi in: $reply"
reply=$(bash -c 'source "$1"; COMP_WORDS=(quillmoor ma); COMP_CWORD=1; _quillmoor
                 printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/quillmoor.bash")
test "$reply" = "maintain" || fail "bash: 'ma' gave: $reply"
if command -v fish > /dev/null; then
  reply=$(fish --no-config -c "source $completions/quillmoor.fish; complete -C 'quillmoor list --sort do'")
  grep -q '^domain' <<< "$reply" || fail "fish: no domain in: $reply"
fi
if command -v zsh > /dev/null; then
  zsh -n "$completions/_quillmoor" || fail "zsh: the script does not parse"
  # zsh's completion builtins only run inside its line editor; stand-ins
  # print what the script offers for the words typed.
  zsh_offers() {
    zsh -f -c 'compadd() { [[ $1 == -a ]] && print -l -- "${(@P)2}"; }
               _files() { print -- "@files $*"; }
               script=$1; shift; words=("$@"); CURRENT=$#
               source "$script"' _ "$completions/_quillmoor" "$@"
  }
  reply=$(zsh_offers quillmoor clean --browser "")
  grep -qxF 'Vivaldi' <<< "$reply" || fail "zsh: no Vivaldi in: $reply"
  reply=$(zsh_offers quillmoor ma)
  grep -qx 'maintain' <<< "$reply" || fail "zsh: 'ma' gave: $reply"
  if grep -qx 'list' <<< "$reply"; then fail "zsh: 'ma' offered list"; fi
  reply=$(zsh_offers quillmoor import "")
  grep -qx '@files ' <<< "$reply" || fail "zsh: no file names offered for import: $reply"
  reply=$(zsh_offers quillmoor --home "")
  grep -qx '@files -/' <<< "$reply" || fail "zsh: no folders offered for --home: $reply"
fi

# --- The manual page agrees with --help ----------------------------------------
test -s "$manual" || fail "no manual page at $manual"
man_text=$(MANWIDTH=200 man -l "$manual" 2> "$work/man-warnings" | col -b)
if [ -s "$work/man-warnings" ]; then cat "$work/man-warnings" >&2; fail "man warns about the page"; fi
check_help() {
  local help
  help=$("$program" "$@" --help)
  for option in $(grep -oE -- '--[a-z][a-z-]+' <<< "$help" | sort -u); do
    grep -qF -- "$option" <<< "$man_text" || fail "'$option' of 'quillmoor $*' is not in the manual"
  done
}
check_help
commands=$("$program" --complete -- "")
for command in $commands; do
  [[ $command == @* ]] && continue
  grep -qF "quillmoor $command" <<< "$man_text" || fail "the command '$command' is not in the manual"
  check_help "$command"
done
for section in FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<< "$man_text" || fail "the manual has no $section"
done

# --- The command line loads no Qt ------------------------------------------------
libraries=$(ldd "$program")
if grep -q 'libQt6' <<< "$libraries"; then
  fail "the program loads Qt for every command: $(grep libQt6 <<< "$libraries" | head -3)"
fi
if command -v strace > /dev/null; then
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o "$work/trace" "$program" --version > /dev/null
  if grep -q 'quillmoor-window\|libQt6' "$work/trace"; then fail "--version opened the window module"; fi
fi

# --- Version and a quiet standard error -----------------------------------------
version=$("$program" --version)
grep -q '^Quillmoor [0-9]' <<< "$version" || fail "--version: $version"
grep -q '^Cookie definitions ' <<< "$version" || fail "--version names no definitions: $version"
# Chromium is installed but has no profile: the log says so, the terminal not.
"$program" browsers > /dev/null 2> "$work/err"
test ! -s "$work/err" || { cat "$work/err" >&2; fail "log lines on standard error without --verbose"; }
grep -q 'DAChromium' "$home/.local/share/Quillmoor 2/Quillmoor.log" || fail "the log file lost the line"
"$program" --verbose browsers > /dev/null 2> "$work/err"
grep -q 'DAChromium' "$work/err" || fail "--verbose shows no log line"
# An error of the command itself is always said.
status=0
"$program" -schedule > /dev/null 2> "$work/err" || status=$?
grep -q 'No schedule name specified' "$work/err" || fail "the missing schedule name is not said"
# So is a cookie store that cannot be read: the list lacks its cookies.
echo '{}' > "$home/.config/vivaldi/Default/Preferences"
printf 'not a database, and long enough to be read as one\n%.0s' {1..20} > "$home/.config/vivaldi/Default/Cookies"
"$program" list > /dev/null 2> "$work/err" || true
grep -q "Failed to open Vivaldi's cookie database" "$work/err" || fail "an unreadable store is not said: $(cat "$work/err")"
