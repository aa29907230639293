#!/usr/bin/env python3
"""Runs a command and writes the peak resident memory of its process, in
bytes, to a file:  peak_memory.py OUTFILE TIMEOUT -- COMMAND [ARGS...]

A process's peak counts the memory of whoever started it, up to its exec,
so the converter is started from this small process rather than from the
test, which may have grown large. Ends with the command's exit code; after
TIMEOUT seconds it kills the command and ends with 124."""
import os
import signal
import sys
import time


def main():
    out, timeout, dashes, *command = sys.argv[1:]
    if dashes != "--" or not command:
        sys.exit("usage: peak_memory.py OUTFILE TIMEOUT -- COMMAND [ARGS...]")
    pid = os.posix_spawnp(command[0], command, os.environ)
    deadline = time.monotonic() + float(timeout)
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.wait4(pid, 0)
            sys.exit(124)
        time.sleep(0.01)
    with open(out, "w") as f:
        f.write(str(usage.ru_maxrss * 1024))
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
