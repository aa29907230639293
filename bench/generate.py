#!/usr/bin/env python3
"""Deterministic benchmark inputs: a host drawing-object file in EGSA87 grid
metres and a Google Earth style KML in WGS84 degrees, each of about N
vertices of points, line strings and polygons spread over Greece, plus the
same coordinates as plain "x y z" lines for cs2cs.

The same seed and arguments always give the same bytes (Python's random
module is stable for a given integer seed).

  generate.py --vertices 1000000 --drawing qel_egsa872kml --kml data.kml \
              --grid-xyz grid.xyz --lonlat-xyz lonlat.xyz
  generate.py --objects 100 --drawing qel_egsa872kml
  generate.py --long-line 2000000 --drawing qel_egsa872kml

The drawing's objects can also be written as a CSV of WKT geometries in grid
metres (--wkt-csv), for GDAL's ogr2ogr to export the same geometry to KMZ;
--long-line makes a drawing (and a KML) of one line string of that many
vertices, all on one coordinate line.

The drawing's vertex count is every tuple of its coordinate lines; the KML's
is every position the import converts (a polygon ring's closing position,
which repeats the first, is not counted and not written to the xyz file).
"""
import argparse
import json
import math
import random
import sys

# Roughly the land and sea of Greece, in both systems.
GRID_E = (100000.0, 900000.0)
GRID_N = (3850000.0, 4650000.0)
LON = (19.6, 28.2)
LAT = (34.9, 41.7)

NAMES = ["Σημείο", "Οδός", "Οικόπεδο", "Point", "Track", "Parcel"]


def object_sizes(rng, vertices, objects, points_only=False):
    """Kinds and vertex counts of the objects: 55 % of them points, 25 % line
    strings of 2 to 80 vertices, 20 % polygons of 3 to 60 corners (so about
    3 % of the vertices in points); or points only."""
    out = []
    total = 0
    while (objects is None and total < vertices) or (
        objects is not None and len(out) < objects
    ):
        r = rng.random()
        if points_only or r < 0.55:
            kind, n = "point", 1
        elif r < 0.80:
            kind, n = "line", rng.randint(2, 80)
        else:
            kind, n = "polygon", rng.randint(3, 60)  # corners
        out.append((kind, n))
        total += n
    return out


def walk(rng, n, x0, y0, step, closed):
    pts = []
    if closed:
        # A rough star-shaped ring around the start.
        r0 = step * 4
        for i in range(n):
            a = 2 * math.pi * i / n
            r = r0 * (0.6 + 0.8 * rng.random())
            pts.append((x0 + r * math.cos(a), y0 + r * math.sin(a)))
        return pts
    x, y = x0, y0
    for _ in range(n):
        pts.append((x, y))
        x += (rng.random() - 0.5) * 2 * step
        y += (rng.random() - 0.5) * 2 * step
    return pts


def grid_text(e, n, h):
    return "%.3f,%.3f,%s" % (e, n, h)


def drawing(rng, sizes):
    """Host layout: Placemark and name body lines around four-line blocks
    (tag line, opening line, coordinate line, closing line)."""
    lines = []
    xyz = []
    rows = ["WKT,Name"]
    count = 0
    for i, (kind, n) in enumerate(sizes):
        e0 = rng.uniform(*GRID_E)
        n0 = rng.uniform(*GRID_N)
        lines.append("<Placemark>")
        lines.append("<name>%s %d</name>" % (rng.choice(NAMES), i + 1))
        lines.append("<styleUrl>#RedLineRedPoly</styleUrl>")
        if kind == "point":
            h = "%.2f" % rng.uniform(0, 2500)
            pts = [(e0, n0)]
            heights = [h]
        else:
            pts = walk(rng, n, e0, n0, rng.uniform(5, 400), kind == "polygon")
            heights = ["0"] * len(pts)
            if kind == "polygon":
                pts.append(pts[0])
                heights.append("0")
        tuples = [grid_text(e, nn, h) for (e, nn), h in zip(pts, heights)]
        tag = {"point": "<Point>", "line": "<LineString>",
               "polygon": "<Polygon>"}[kind]
        lines.append(tag)
        lines.append("<coordinates>")
        lines.append(" ".join(tuples))
        lines.append("</coordinates>")
        if kind == "point":
            lines.append("</Point>")
        elif kind == "line":
            lines.append("</LineString>")
        else:
            lines.append("</LinearRing>")
            lines.append("</outerBoundaryIs>")
            lines.append("</Polygon>")
        lines.append("</Placemark>")
        for t in tuples:
            xyz.append(t.replace(",", " "))
        count += len(tuples)
        points = ", ".join(t.replace(",", " ") for t in tuples)
        wkt = {"point": "POINT Z (%s)", "line": "LINESTRING Z (%s)",
               "polygon": "POLYGON Z ((%s))"}[kind] % points
        rows.append('"%s",%s %d' % (wkt, NAMES[i % len(NAMES)], i + 1))
    return "\n".join(lines) + "\n", xyz, count, "\n".join(rows) + "\n"


def long_line(rng, vertices):
    """One line string of that many vertices on one coordinate line."""
    pts = walk(rng, vertices, 480000.0, 4200000.0, 50.0, False)
    tuples = [grid_text(e, n, "0") for e, n in pts]
    text = ("<Placemark>\n<name>Long</name>\n<LineString>\n<coordinates>\n" +
            " ".join(tuples) + "\n</coordinates>\n</LineString>\n"
            "</Placemark>\n")
    xyz = [t.replace(",", " ") for t in tuples]
    rows = ["WKT,Name",
            '"LINESTRING Z (%s)",Long' % ", ".join(xyz)]
    return text, xyz, vertices, "\n".join(rows) + "\n"


def long_line_kml(rng, vertices):
    """One line string of that many positions on one coordinate line, in
    degrees of eight decimals (a millimetre), some 50 MB for 2,000,000."""
    pts = walk(rng, vertices, 23.5, 38.0, 0.0005, False)
    tuples = ["%.8f,%.8f,0" % p for p in pts]
    text = (KML_HEAD + "<Placemark>\n<name>Long</name>\n<LineString>\n"
            "<coordinates>" + " ".join(tuples) + "</coordinates>\n"
            "</LineString>\n</Placemark>\n" + KML_TAIL)
    xyz = [t.replace(",", " ") for t in tuples]
    return text, xyz, vertices, None


def degrees(x):
    # Google Earth writes up to 16 significant digits.
    return "%.14f" % x


KML_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2" xmlns:kml="http://www.opengis.net/kml/2.2" xmlns:atom="http://www.w3.org/2005/Atom">
<Document>
\t<name>bench.kml</name>
\t<Style id="s_ylw-pushpin">
\t\t<IconStyle>
\t\t\t<scale>1.1</scale>
\t\t\t<Icon>
\t\t\t\t<href>http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png</href>
\t\t\t</Icon>
\t\t\t<hotSpot x="20" y="2" xunits="pixels" yunits="pixels"/>
\t\t</IconStyle>
\t</Style>
\t<Folder>
\t\t<name>Bench objects</name>
\t\t<open>1</open>
"""
KML_TAIL = "\t</Folder>\n</Document>\n</kml>\n"


def kml(rng, sizes):
    out = [KML_HEAD]
    xyz = []
    count = 0
    for i, (kind, n) in enumerate(sizes):
        lon0 = rng.uniform(*LON)
        lat0 = rng.uniform(*LAT)
        name = "%s %d" % (rng.choice(NAMES), i + 1)
        p = ["\t\t<Placemark>\n", "\t\t\t<name>%s</name>\n" % name]
        p.append("\t\t\t<styleUrl>#s_ylw-pushpin</styleUrl>\n")
        if kind == "point":
            h = "%.2f" % rng.uniform(0, 2500)
            t = "%s,%s,%s" % (degrees(lon0), degrees(lat0), h)
            p.append("\t\t\t<Point>\n")
            p.append("\t\t\t\t<gx:drawOrder>1</gx:drawOrder>\n")
            p.append("\t\t\t\t<coordinates>%s</coordinates>\n" % t)
            p.append("\t\t\t</Point>\n")
            xyz.append(t.replace(",", " "))
            count += 1
        else:
            step = rng.uniform(5, 400) * 1e-5
            pts = walk(rng, n, lon0, lat0, step, kind == "polygon")
            tuples = ["%s,%s,0" % (degrees(x), degrees(y)) for x, y in pts]
            xyz.extend(t.replace(",", " ") for t in tuples)
            count += len(tuples)
            if kind == "polygon":
                tuples.append(tuples[0])
                p.append("\t\t\t<Polygon>\n")
                p.append("\t\t\t\t<tessellate>1</tessellate>\n")
                p.append("\t\t\t\t<outerBoundaryIs>\n")
                p.append("\t\t\t\t\t<LinearRing>\n")
                p.append("\t\t\t\t\t\t<coordinates>\n")
                p.append("\t\t\t\t\t\t\t" + " ".join(tuples) + " \n")
                p.append("\t\t\t\t\t\t</coordinates>\n")
                p.append("\t\t\t\t\t</LinearRing>\n")
                p.append("\t\t\t\t</outerBoundaryIs>\n")
                p.append("\t\t\t</Polygon>\n")
            else:
                p.append("\t\t\t<LineString>\n")
                p.append("\t\t\t\t<tessellate>1</tessellate>\n")
                p.append("\t\t\t\t<coordinates>\n")
                p.append("\t\t\t\t\t" + " ".join(tuples) + " \n")
                p.append("\t\t\t\t</coordinates>\n")
                p.append("\t\t\t</LineString>\n")
        p.append("\t\t</Placemark>\n")
        out.append("".join(p))
    out.append(KML_TAIL)
    return "".join(out), xyz, count, None


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vertices", type=int, default=1000000)
    ap.add_argument("--objects", type=int, help="exact object count instead")
    ap.add_argument("--points-only", action="store_true")
    ap.add_argument("--long-line", type=int,
                    help="one line string of this many vertices instead")
    ap.add_argument("--seed", type=int, default=87)
    ap.add_argument("--drawing", help="drawing-object file to write")
    ap.add_argument("--kml", help="KML file to write")
    ap.add_argument("--grid-xyz", help="grid coordinates for cs2cs")
    ap.add_argument("--lonlat-xyz", help="WGS84 coordinates for cs2cs")
    ap.add_argument("--wkt-csv", help="the drawing as a CSV of WKT in grid "
                    "metres, for ogr2ogr")
    ap.add_argument("--meta", help="JSON file of the counts and sizes")
    a = ap.parse_args()

    meta = {"seed": a.seed}
    # The drawing and the KML from seeds of their own, so that either can be
    # made without the other.
    for key, make, path, xyz_path, csv_path, seed in (
            ("drawing", drawing, a.drawing, a.grid_xyz, a.wkt_csv, a.seed),
            ("kml", kml, a.kml, a.lonlat_xyz, None, a.seed + 1)):
        if not (path or xyz_path or csv_path):
            continue
        rng = random.Random(seed)
        if a.long_line:
            sizes = [("line", a.long_line)]
            text, xyz, count, csv = (long_line if key == "drawing" else
                                     long_line_kml)(rng, a.long_line)
        else:
            sizes = object_sizes(rng, a.vertices, a.objects, a.points_only)
            text, xyz, count, csv = make(rng, sizes)
        if path:
            write(path, text)
        if xyz_path:
            write(xyz_path, "\n".join(xyz) + "\n")
        if csv_path:
            write(csv_path, csv)
        meta.update({key + "_objects": len(sizes), key + "_vertices": count,
                     key + "_bytes": len(text.encode("utf-8"))})
    if a.meta:
        write(a.meta, json.dumps(meta, indent=1) + "\n")
    else:
        json.dump(meta, sys.stdout)
        sys.stdout.write("\n")


if __name__ == "__main__":
    main()
