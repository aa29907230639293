"""Checks that the built converter says which version it is without being
run: the text "egsa87kml <version> (commit <id>)" that `strings` finds and,
in egsa87kml.exe, the version resource Explorer shows under Properties >
Details and the application manifest (longPathAware, the supported Windows
versions). The version is that of project() in CMakeLists.txt, the commit
that of the source tree's git checkout (none without one).
"""
import argparse
import sys

from pe_resources import check_executable, project_version, source_commit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True, help="the source tree")
    args = parser.parse_args()
    version, commit = project_version(args.source), source_commit(args.source)
    print(f"expected: version {version}, commit {commit or '(none)'}")
    failures = check_executable(args.exe, version, commit)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: version text" + (", version resource and manifest"
                                    if args.exe.lower().endswith(".exe") else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
