"""Checks that egsa87kml.exe imports only DLLs that every Windows has, and
no transcendental function of the C runtime.

The C++ runtime, libgcc, winpthread and zlib must be linked in: a copy of
the executable alone has to run on a bare Windows. The C runtime's sin,
atan, pow and the like round differently in different Windows versions and
in Wine, so the coordinates written would depend on the machine.
"""
import argparse
import re
import subprocess
import sys

# KERNEL32 for files, paths and time, SHELL32 for CommandLineToArgvW, and
# the C runtime (msvcrt, or the Universal CRT through its api sets).
SYSTEM_DLLS = {"kernel32.dll", "shell32.dll", "msvcrt.dll", "ucrtbase.dll"}


# Imported functions whose last bits vary between C runtimes.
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
    math = sorted(names & (MATH_FUNCTIONS | {f + "f" for f in MATH_FUNCTIONS}))
    if math:
        failures.append("C-runtime math functions imported: " + ", ".join(math))
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: system DLLs only, no C-runtime math functions")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
