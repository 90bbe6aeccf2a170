#!/usr/bin/env python3
"""Every text the program hands to its translation (tr, trf, ts, tsf with a
written-out English text) has a German entry in the translation table, so a
German desktop never shows a stray English menu item, label or message.

Usage: german_texts.py SOURCE_DIR
"""
import ast
import json
import re
import sys
from pathlib import Path

CALL = re.compile(r'\b(?:tr|trf|ts|tsf)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def texts(source):
    """The English texts of the translation calls in one source file, adjacent
    literals joined as the compiler joins them."""
    for call in CALL.finditer(source):
        yield "".join(ast.literal_eval('"' + part + '"') for part in LITERAL.findall(call.group(1)))


def main():
    root = Path(sys.argv[1])
    german = json.loads((root / "resources/Localizable.json").read_text(encoding="utf-8"))["de"]
    missing = {}
    found = 0
    for path in sorted((root / "app").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for text in texts(path.read_text(encoding="utf-8")):
                found += 1
                if text not in german:
                    missing.setdefault(text, path.relative_to(root))
    for text, path in missing.items():
        print(f"{path}: no German text for {text!r}", file=sys.stderr)
    if found == 0:
        print("no translated text was found in the sources", file=sys.stderr)
    return 1 if missing or found == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
