#!/usr/bin/env python3
"""The coverage of the code each fuzz target is aimed at (its focus set).

    coverage.py TARGET
        reads libFuzzer's -print_coverage=1 output from standard input and
        prints "covered/total percent" of the edges in the focus set;
    coverage.py --report TARGET BINARY PROFDATA
        reads clang's source-based coverage of BINARY (llvm-cov export) and
        prints the focus set's regions covered, then every function no
        input reached and every stretch of lines left dark, by function.

A function is in the focus set when its source file matches the target's
files and its name does not match the parts that the target does not call
(the archive writer for the archive reader, the file operations for the
line and field cutting, the whole-file export for the export pass)."""
import json
import re
import subprocess
import sys

FOCUS = {
    "archive": (r"/src/app/zip\.cpp$|/src/app/zip\.h$|/src/app/driver\.cpp$",
                r"FileZip::|EntryDeflater::|PartDeflater::|DeflatePart|DeflatedParts::|Put16|Put32|PutEntryFields|ConsoleMain|WriteResultFile"),
    "numbers": (r"/src/app/numbers\.cpp$", r"FormatInteger"),
    "import": (r"/src/exchange/import_kml\.cpp$", None),
    "export": (r"/src/exchange/export_kmz\.cpp$", r"ExportGridToKmz|ExportDrawingToKmz"),
    "textio": (r"/src/app/(text|lines|paths)\.(cpp|h)$",
               r"ExeDirFile|JoinExeDir|MidText|TruncateText"),
    "geodesy": (r"/src/geodesy/(elementary|chains|tm|geocentric|ellipsoid)\.(cpp|h)$",
                r"ProjectForward|ProjectInverse|Hatt|IntegerPower|ExactPower|PowThreeHalves"),
}
LINE = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) (.*) (\S+?):\d+$")


def in_focus(target, path, name):
    files, skip = FOCUS[target]
    return re.search(files, path) and not (skip and re.search(skip, name))


def edges(target):
    covered = total = 0
    for line in sys.stdin:
        m = LINE.match(line.rstrip("\n"))
        if not m or not in_focus(target, m.group(4), m.group(3)):
            continue
        covered += int(m.group(1))
        total += int(m.group(2))
    percent = f"{100 * covered / total:.1f}%" if total else "-"
    print(f"{covered}/{total} {percent}")


def demangle(names):
    out = subprocess.run(["llvm-cxxfilt"], input="\n".join(names), text=True,
                         capture_output=True, check=True).stdout.split("\n")
    return dict(zip(names, out))


def merge_ranges(lines):
    spans = []
    for start, end in sorted(lines):
        if spans and start <= spans[-1][1] + 1:
            spans[-1][1] = max(spans[-1][1], end)
        else:
            spans.append([start, end])
    return spans


def report(target, binary, profdata):
    export = subprocess.run(["llvm-cov", "export", "-format=text", "-instr-profile",
                             profdata, binary], capture_output=True, text=True,
                            check=True).stdout
    functions = json.loads(export)["data"][0]["functions"]
    names = demangle([f["name"] for f in functions])
    # Inline functions come once per translation unit: a region counts as
    # reached when any copy reached it.
    merged = {}
    for f in functions:
        name = names[f["name"]].split("(")[0]
        if name.endswith("]"):
            name = re.sub(r"\[abi:[^\]]*\]$", "", name)
        path = f["filenames"][0]
        if not in_focus(target, path, names[f["name"]]):
            continue
        entry = merged.setdefault((path, name), {})
        for ls, cs, le, ce, count, file_id, _, kind in f["regions"]:
            if kind != 0 or f["filenames"][file_id] != path:
                continue
            key = (ls, cs, le, ce)
            entry[key] = max(entry.get(key, 0), count)
    total = sum(len(r) for r in merged.values())
    reached = sum(1 for r in merged.values() for c in r.values() if c)
    dark_functions, stretches = [], []
    for (path, name), regions in sorted(merged.items(), key=lambda x: (x[0][0], min(x[1] or [(0,)]))):
        short = path.split("/src/")[-1]
        if regions and not any(regions.values()):
            first = min(regions)[0]
            dark_functions.append(f"{short}:{first} {name}")
            continue
        dark = [(ls, le) for (ls, _, le, _), c in regions.items() if c == 0]
        for start, end in merge_ranges(dark):
            where = f"{start}" if start == end else f"{start}-{end}"
            stretches.append(f"{short}:{where} in {name}")
    percent = f"{100 * reached / total:.1f}%" if total else "-"
    print(f"{target}: {reached}/{total} regions of the focus set reached ({percent}), "
          f"{len(merged)} functions, {len(dark_functions)} never called")
    for line in dark_functions:
        print(f"  never called: {line}")
    for line in stretches:
        print(f"  dark: {line}")


def main():
    if sys.argv[1] == "--report":
        report(*sys.argv[2:5])
    else:
        edges(sys.argv[1])


if __name__ == "__main__":
    main()
