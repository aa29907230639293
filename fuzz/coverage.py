#!/usr/bin/env python3
"""Sums the edge coverage that libFuzzer's -print_coverage=1 reports (read
from standard input) over the code a target is aimed at:

    coverage.py TARGET  ->  prints "covered/total percent"

Functions count when their source file is the target's and their name is
not one of the parts that the target does not call (the archive writer for
the archive reader, the file operations for the line and field cutting)."""
import re
import sys

FOCUS = {
    "archive": (r"/src/app/zip\.cpp$|/src/app/zip\.h$|/src/app/driver\.cpp$",
                r"FileZip::|EntryDeflater::|PartDeflater::|DeflatePart|DeflatedParts::|Put16|Put32|PutEntryFields|ConsoleMain|WriteResultFile"),
    "numbers": (r"/src/app/numbers\.cpp$", r"FormatInteger"),
    "import": (r"/src/exchange/import_kml\.cpp$", None),
    "export": (r"/src/exchange/export_kmz\.cpp$", r"ExportGridToKmz|ExportDrawingToKmz"),
    "textio": (r"/src/app/(text|lines|paths)\.(cpp|h)$",
               r"ExeDirFile|JoinExeDir|MidText|TruncateText"),
}
LINE = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) (.*) (\S+?):\d+$")


def main():
    files, skip = FOCUS[sys.argv[1]]
    covered = total = 0
    for line in sys.stdin:
        m = LINE.match(line.rstrip("\n"))
        if not m or not re.search(files, m.group(4)):
            continue
        if skip and re.search(skip, m.group(3)):
            continue
        covered += int(m.group(1))
        total += int(m.group(2))
    percent = f"{100 * covered / total:.1f}%" if total else "-"
    print(f"{covered}/{total} {percent}")


if __name__ == "__main__":
    main()
