# The pieces of a test home the shell tests share. Source it from a test
# (`. "$(dirname "$0")/test_home.sh"`), then:
#
#   qm_preferences HOME [ENTRIES]
#       The program's preferences in HOME (its config folder made): no
#       communication with the maker's server, plus ENTRIES, property-list
#       text such as "<key>kAutoDownloadFavicons</key><true/>".
#   qm_chromium_store FILE [SQL]
#       A Chromium cookie store of schema 6 at FILE (its folder made, with the
#       profile's Preferences beside it), then SQL run on it (the rows).
#
# sqlite3 must be installed for qm_chromium_store; tests check it first.

qm_preferences() {
  local folder="$1/.config/Quillmoor 2"
  mkdir -p "$folder"
  cat > "$folder/de.orrindale.quillmoor.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>kServerCommunicationsEnabled</key><false/>${2:-}</dict></plist>
PLIST
}

qm_chromium_store() {
  local store="$1"
  mkdir -p "$(dirname "$store")"
  [ -e "$(dirname "$store")/Preferences" ] || echo '{}' > "$(dirname "$store")/Preferences"
  sqlite3 "$store" "
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('version','6'); INSERT INTO meta VALUES('last_compatible_version','6');
CREATE TABLE cookies (creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY,host_key TEXT NOT NULL,name TEXT NOT NULL,
  value TEXT NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,secure INTEGER NOT NULL,
  httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL DEFAULT 1,
  persistent INTEGER NOT NULL DEFAULT 1,priority INTEGER NOT NULL DEFAULT 1);
${2:-}"
}
