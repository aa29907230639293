"""Checks that egsa87kml.exe imports only DLLs that every Windows has.

The C++ runtime, libgcc, winpthread and zlib must be linked in: a copy of
the executable alone has to run on a bare Windows.
"""
import argparse
import re
import subprocess
import sys

# KERNEL32 for files, paths and time, SHELL32 for CommandLineToArgvW, and
# the C runtime (msvcrt, or the Universal CRT through its api sets).
SYSTEM_DLLS = {"kernel32.dll", "shell32.dll", "msvcrt.dll", "ucrtbase.dll"}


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
    print("imports:", ", ".join(dlls))
    foreign = [d for d in dlls if not is_system_dll(d)]
    if not dlls or "kernel32.dll" not in [d.lower() for d in dlls]:
        print("FAIL: no import table with KERNEL32.dll found")
        return 1
    if foreign:
        print("FAIL: imports beyond the system DLLs:", ", ".join(foreign))
        return 1
    print("ok: system DLLs only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
