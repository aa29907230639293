"""Checks that egsa87kml.exe imports only DLLs that every Windows has, and
holds no transcendental function of the C runtime.

The C++ runtime, libgcc, winpthread and zlib must be linked in: a copy of
the executable alone has to run on a bare Windows. The sin, atan, pow and
the like of msvcrt.dll (imported) and of MinGW's libmingwex (linked in)
round differently from glibc's and from each other in the last bits, so
the coordinates written would depend on the build and the machine.
"""
import argparse
import re
import subprocess
import sys

# KERNEL32 for files, paths and time, SHELL32 for CommandLineToArgvW, and
# the C runtime (msvcrt, or the Universal CRT through its api sets).
SYSTEM_DLLS = {"kernel32.dll", "shell32.dll", "msvcrt.dll", "ucrtbase.dll"}

# The C runtime's functions whose last bits differ between runtimes (with
# their float and long double forms); sqrt is exact everywhere.
MATH_FUNCTIONS = {"sin", "cos", "tan", "asin", "acos", "atan", "atan2",
                  "sinh", "cosh", "tanh", "exp", "exp2", "expm1", "log",
                  "log2", "log10", "log1p", "pow", "cbrt", "hypot"}


def is_system_dll(name):
    name = name.lower()
    return name in SYSTEM_DLLS or name.startswith("api-ms-win-crt-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()
    dump = subprocess.run([args.objdump, "-p", args.exe], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    dlls = re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", dump, re.MULTILINE)
    # objdump lists each import as "<address> <hint> <name>" under its DLL.
    names = set(re.findall(r"^\s+[0-9a-fA-F]+\s+\d+\s+(\w+)\s*$", dump,
                           re.MULTILINE))
    print("imports:", ", ".join(dlls))
    failures = []
    if "kernel32.dll" not in [d.lower() for d in dlls] or "CreateFileW" not in names:
        failures.append("no import table with KERNEL32.dll CreateFileW found")
    foreign = [d for d in dlls if not is_system_dll(d)]
    if foreign:
        failures.append("imports beyond the system DLLs: " + ", ".join(foreign))
    math_names = MATH_FUNCTIONS | {f + s for f in MATH_FUNCTIONS for s in "fl"}
    math = sorted(names & math_names)
    if math:
        failures.append("C-runtime math functions imported: " + ", ".join(math))
    # The symbol table, "[n](sec s)(fl ..)(ty ..)(scl ..) (nx ..) 0x... name",
    # shows what was linked in statically; a stripped file has none.
    symbols = subprocess.run([args.objdump, "-t", args.exe], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    defined = set(re.findall(r"^\[\s*\d+\]\(sec\s+[1-9]\d*\).*\s(\w+)$",
                             symbols, re.MULTILINE))
    linked = sorted(defined & math_names)
    if linked:
        failures.append("C-runtime math functions linked in: " + ", ".join(linked))
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: system DLLs only, no C-runtime math functions"
              + ("" if defined else " imported (no symbol table to check)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
