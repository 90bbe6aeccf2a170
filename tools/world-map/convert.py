#!/usr/bin/env python3
"""Converts Natural Earth's country outlines (the TopoJSON file
countries-110m.json of the npm package world-atlas) into the compact
resource the statistics map draws: resources/map/world-countries.json.

Run once when the outline changes:

    cd "$(mktemp -d)" && npm pack world-atlas && tar xzf world-atlas-*.tgz
    tools/world-map/convert.py package/countries-110m.json resources/map/world-countries.json

The output maps each ISO 3166-1 alpha-2 code (lower case) to its polygons,
each polygon a flat list of longitude, latitude pairs rounded to 0.1 degree.
Shapes without an ISO code (disputed areas) are kept under the key "" so the
land shows without a country to count. The numeric ids of the atlas are
turned into alpha-2 codes with Debian's iso-codes table.
"""

import json
import sys

ISO_TABLE = "/usr/share/iso-codes/json/iso_3166-1.json"


def decode_arcs(topology):
    scale_x, scale_y = topology["transform"]["scale"]
    move_x, move_y = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * scale_x + move_x, y * scale_y + move_y))
        arcs.append(points)
    return arcs


def ring(arcs, indices):
    points = []
    for index in indices:
        arc = arcs[index] if index >= 0 else list(reversed(arcs[~index]))
        # Consecutive arcs share their joining point.
        points.extend(arc if not points else arc[1:])
    return points


def compact(points):
    flat = []
    previous = None
    for x, y in points:
        rounded = (round(x, 1), round(y, 1))
        if rounded != previous:
            flat.extend(rounded)
            previous = rounded
    return flat


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: convert.py countries-110m.json world-countries.json")
    with open(sys.argv[1], encoding="utf-8") as source:
        topology = json.load(source)
    with open(ISO_TABLE, encoding="utf-8") as table:
        alpha2 = {entry["numeric"]: entry["alpha_2"].lower() for entry in json.load(table)["3166-1"]}
    arcs = decode_arcs(topology)
    countries = {}
    for geometry in topology["objects"]["countries"]["geometries"]:
        code = alpha2.get(geometry.get("id", ""), "")
        if geometry["type"] == "Polygon":
            polygons = [geometry["arcs"]]
        elif geometry["type"] == "MultiPolygon":
            polygons = geometry["arcs"]
        else:
            continue
        for polygon in polygons:
            # Only the outer ring: holes are too small to see at this scale.
            outline = compact(ring(arcs, polygon[0]))
            if len(outline) >= 6:
                countries.setdefault(code, []).append(outline)
    with open(sys.argv[2], "w", encoding="utf-8") as output:
        json.dump({"source": "Natural Earth via world-atlas countries-110m", "countries": countries},
                  output, separators=(",", ":"), sort_keys=True)
        output.write("\n")


if __name__ == "__main__":
    main()
