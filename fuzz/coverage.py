#!/usr/bin/env python3
"""The coverage of the code each fuzz target is aimed at (its focus set).

    coverage.py TARGET
        reads libFuzzer's -print_coverage=1 output from standard input and
        prints "covered/total percent" of the edges in the focus set;
    coverage.py --figure TARGET BINARY PROFDATA
        reads clang's source-based coverage of BINARY (llvm-cov export) and
        prints "branches|regions", each "reached/total percent": the
        outcomes of the focus set's branches (both ways of every condition
        in its source) and its code regions that some input reached;
    coverage.py --report TARGET BINARY PROFDATA
        prints those figures, then every function no input called, every
        stretch of lines no input reached and every branch outcome outside
        those stretches that no input took.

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
    "export": (r"/src/exchange/(export_kmz|body_text)\.cpp$", r"ExportGridToKmz|ExportDrawingToKmz"),
    "textio": (r"/src/app/(text|lines|paths)\.(cpp|h)$",
               r"ExeDirFile|JoinExeDir"),
    "geodesy": (r"/src/geodesy/(elementary|chains|tm|geocentric|ellipsoid)\.(cpp|h)$",
                r"IntegerPower|ExactPower|PowThreeHalves|BitOf|AnyBelow|WindowOf|MeridianRadius|MeridianArcSeries|QuantitiesFor"),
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


def short_name(demangled):
    """The qualified name without the file prefix of an internal function,
    the parameters and the ABI tags."""
    name = re.sub(r"^[^ (]+\.(cpp|h):", "", demangled)
    name = name.replace("(anonymous namespace)", "{anon}")
    name = name.split("(")[0]
    name = re.sub(r"\[abi:[^\]]*\]", "", name)
    return name.replace("{anon}::", "")


def merge_ranges(lines):
    spans = []
    for start, end in sorted(lines):
        if spans and start <= spans[-1][1] + 1:
            spans[-1][1] = max(spans[-1][1], end)
        else:
            spans.append([start, end])
    return spans


def focus_coverage(target, binary, profdata):
    """Per focus function (path, name): its code regions and its branch
    outcomes, each with the most any copy of it reached."""
    export = subprocess.run(["llvm-cov", "export", "-format=text", "-instr-profile",
                             profdata, binary], capture_output=True, text=True,
                            check=True).stdout
    functions = json.loads(export)["data"][0]["functions"]
    names = demangle([f["name"] for f in functions])
    # Inline functions come once per translation unit: a region or branch
    # counts as reached when any copy reached it.
    merged = {}
    for f in functions:
        path = f["filenames"][0]
        if not in_focus(target, path, names[f["name"]]):
            continue
        regions, branches = merged.setdefault((path, short_name(names[f["name"]])), ({}, {}))
        for ls, cs, le, ce, count, file_id, _, kind in f["regions"]:
            if kind == 0 and f["filenames"][file_id] == path:
                key = (ls, cs, le, ce)
                regions[key] = max(regions.get(key, 0), count)
        for ls, cs, le, ce, taken, not_taken, file_id, _, _ in f.get("branches", []):
            if f["filenames"][file_id] == path:
                for outcome, count in ((True, taken), (False, not_taken)):
                    key = (ls, cs, le, ce, outcome)
                    branches[key] = max(branches.get(key, 0), count)
    return merged


def fraction(reached, total):
    percent = f"{100 * reached / total:.1f}%" if total else "-"
    return f"{reached}/{total} {percent}"


def figures(merged):
    regions = [c for r, _ in merged.values() for c in r.values()]
    branches = [c for _, b in merged.values() for c in b.values()]
    return (fraction(sum(1 for c in branches if c), len(branches)),
            fraction(sum(1 for c in regions if c), len(regions)))


def figure(target, binary, profdata):
    branches, regions = figures(focus_coverage(target, binary, profdata))
    print(f"{branches}|{regions}")


def report(target, binary, profdata):
    merged = focus_coverage(target, binary, profdata)
    branches, regions = figures(merged)
    dark_functions, stretches = [], []
    for (path, name), (regions_of, branches_of) in sorted(
            merged.items(), key=lambda x: (x[0][0], min(x[1][0] or [(0,)]))):
        short = path.split("/src/")[-1]
        if regions_of and not any(regions_of.values()):
            dark_functions.append(f"{short}:{min(regions_of)[0]} {name}")
            continue
        dark = [(ls, le) for (ls, _, le, _), c in regions_of.items() if c == 0]
        for start, end in merge_ranges(dark):
            where = f"{start}" if start == end else f"{start}-{end}"
            stretches.append(f"{short}:{where} in {name}")
        for (ls, cs, _, _, outcome), c in sorted(branches_of.items()):
            if c == 0 and not any(a <= ls <= b for a, b in dark):
                stretches.append(f"{short}:{ls}:{cs} in {name}: never {outcome}")
    never = sum(1 for r, _ in merged.values() if r and not any(r.values()))
    print(f"{target}: branches {branches}, regions {regions}, "
          f"{len(merged)} functions, {never} never called")
    for line in dark_functions:
        print(f"  never called: {line}")
    for line in stretches:
        print(f"  dark: {line}")


def main():
    if sys.argv[1] == "--report":
        report(*sys.argv[2:5])
    elif sys.argv[1] == "--figure":
        figure(*sys.argv[2:5])
    else:
        edges(sys.argv[1])


if __name__ == "__main__":
    main()
