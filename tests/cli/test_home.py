"""The pieces of a test home the Python tests share (the shell tests have
test_home.sh). A test in this folder imports it directly; others add this
folder to sys.path first."""

import pathlib


def write_preferences(home, entries=""):
    """The program's preferences in the home (its config folder made): no
    communication with the maker's server, plus `entries`, property-list text
    such as "<key>kCookieLifetimeCapDays</key><integer>7</integer>"."""
    folder = pathlib.Path(home) / ".config/Quillmoor 2"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "de.orrindale.quillmoor.plist").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
        "<key>kServerCommunicationsEnabled</key><false/>" + entries + "</dict></plist>\n")
