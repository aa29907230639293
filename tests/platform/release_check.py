"""Checks the release packages: egsa87kml-<version>-win64.zip and
egsa87kml-<version>-linux-x86_64.tar.gz.

Each archive must hold exactly the converter, README.md and the example
drawing (the same bytes as in the source tree) in one folder named like it,
with a <archive>.sha256 beside it that sha256sum -c accepts; the converter
says its version (exe_version.py's checks), the Linux one is linked
statically (with --static), the Windows one imports only system DLLs
(exe_imports.py, with --objdump).

With --emulator, the ZIP is unpacked into a folder whose path holds blanks
and Greek letters, and its egsa87kml.exe runs there under Wine: the example
drawing exported and imported back in place, then the end-to-end cases of
the suite (driver, export, import, Windows-only) with their case folders in
such a path as well (blanks only for the Windows-only cases, see END_TO_END).

With --cpack and --config, CPack first makes the archive of that build
folder (what scripts/package does), into a temporary folder.
"""
import argparse
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from pe_resources import check_executable, project_version, source_commit

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)

# Folders as users name them.
GREEK_INSTALL = ("\u03a0\u03c1\u03bf\u03b3\u03c1\u03ac\u03bc\u03bc\u03b1\u03c4\u03b1 "
                 "\u03b3\u03c1\u03b1\u03c6\u03b5\u03af\u03bf\u03c5")  # "Προγράμματα γραφείου"
GREEK_CASES = ("\u03a7\u03ac\u03c1\u03c4\u03b5\u03c2 \u03ba\u03b1\u03b9 "
               "\u03ad\u03c1\u03b3\u03b1")  # "Χάρτες και έργα"

# The end-to-end cases run with the unpacked exe, and where their case
# folders lie. The batch files of the Windows-only cases hold the paths, and
# cmd.exe reads a batch file in the OEM code page: their folder has blanks
# only (those cases make Greek folders of their own).
END_TO_END = [("app/driver_e2e.py", GREEK_CASES),
              ("exchange/export_e2e.py", GREEK_CASES),
              ("exchange/import_e2e.py", GREEK_CASES),
              ("platform/windows_e2e.py", "cases with blanks")]

# Runs a script with its temporary folders under argv[1]. Not through
# TMPDIR: Wine keeps its server's socket there, so that every start would
# boot a server of its own.
LAUNCH = ("import runpy, sys, tempfile; tempfile.tempdir = sys.argv[1]; "
          "sys.argv = sys.argv[2:]; runpy.run_path(sys.argv[0], run_name='__main__')")


def expected_files(name, windows):
    """{path in the archive: path in the source tree, or None for the
    converter}."""
    if windows:
        return {f"{name}/egsa87kml.exe": None,
                f"{name}/README.md": "README.md",
                f"{name}/examples/drawing/qel_egsa872kml":
                    "examples/drawing/qel_egsa872kml"}
    doc = f"{name}/share/doc/egsa87kml"
    return {f"{name}/bin/egsa87kml": None,
            f"{doc}/README.md": "README.md",
            f"{doc}/examples/drawing/qel_egsa872kml":
                "examples/drawing/qel_egsa872kml"}


def parents(paths):
    """Every folder above the paths, as "a/", "a/b/"."""
    found = set()
    for path in paths:
        parts = path.split("/")[:-1]
        found |= {"/".join(parts[:i]) + "/" for i in range(1, len(parts) + 1)}
    return found


def checksum_failures(archive):
    sums = archive + ".sha256"
    if not os.path.isfile(sums):
        return [f"no {os.path.basename(sums)} beside the archive"]
    with open(archive, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(sums, encoding="ascii") as f:
        text = f.read()
    expected = f"{digest}  {os.path.basename(archive)}\n"
    if text != expected:
        return [f"{os.path.basename(sums)} holds {text!r}, expected {expected!r}"]
    return []


def is_static_elf(data):
    """True when the ELF64 image data has no program interpreter (PT_INTERP),
    that is, needs no dynamic loader and no shared library."""
    if data[:5] != b"\x7fELF\x02":
        return False
    phoff = struct.unpack_from("<Q", data, 0x20)[0]
    entry_size, count = struct.unpack_from("<HH", data, 0x36)
    types = [struct.unpack_from("<I", data, phoff + i * entry_size)[0]
             for i in range(count)]
    return 3 not in types


def archive_members(archive):
    """{name: (bytes or None for a folder, executable)} of a ZIP or tar.gz."""
    members = {}
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            if z.testzip() is not None:
                raise AssertionError(f"damaged entry {z.testzip()}")
            for info in z.infolist():
                mode = info.external_attr >> 16
                members[info.filename] = (None if info.is_dir() else z.read(info),
                                          bool(mode & stat.S_IXUSR))
    else:
        with tarfile.open(archive, "r:gz") as t:
            for info in t.getmembers():
                name = info.name + ("/" if info.isdir() else "")
                if not (info.isdir() or info.isfile()):
                    raise AssertionError(f"{info.name}: neither file nor folder")
                members[name] = (None if info.isdir() else t.extractfile(info).read(),
                                 bool(info.mode & stat.S_IXUSR))
    return members


def check_archive(archive, args, version, commit, work):
    """The failures of one archive; the converter is left in work."""
    windows = archive.endswith(".zip")
    system, extension = ("win64", ".zip") if windows else \
        (f"linux-{os.uname().machine}", ".tar.gz")
    name = f"egsa87kml-{version}-{system}"
    failures = []
    if os.path.basename(archive) != name + extension:
        failures.append(f"archive named {os.path.basename(archive)}, expected "
                        f"{name}{extension}")
    failures += checksum_failures(archive)
    members = archive_members(archive)
    expected = expected_files(name, windows)
    files = {n for n, (data, _) in members.items() if data is not None}
    folders = set(members) - files
    if files != set(expected):
        failures.append(f"files {sorted(files)}, expected {sorted(expected)}")
    if not folders <= parents(expected):
        failures.append(f"folders {sorted(folders - parents(expected))} hold no file")
    exe = None
    for path, source in expected.items():
        if path not in members:
            continue
        data, executable = members[path]
        if source is None:
            exe = os.path.join(work, os.path.basename(path))
            with open(exe, "wb") as f:
                f.write(data)
            if not windows and not executable:
                failures.append(f"{path} is not executable")
            if not windows and args.static and not is_static_elf(data):
                failures.append(f"{path} is no statically linked ELF64 binary")
        else:
            with open(os.path.join(args.source, source), "rb") as f:
                if f.read() != data:
                    failures.append(f"{path} differs from {source}")
    if exe:
        failures += [f"{os.path.basename(exe)}: {f}"
                     for f in check_executable(exe, version, commit)]
        if windows and args.objdump:
            done = subprocess.run([sys.executable, os.path.join(HERE, "exe_imports.py"),
                                   "--objdump", args.objdump, "--exe", exe],
                                  stdout=subprocess.PIPE, text=True)
            print(done.stdout, end="")
            if done.returncode != 0:
                failures.append("imports beyond the system DLLs (exe_imports.py)")
    return failures


def run_unpacked(zip_path, args, work):
    """Unpacks the ZIP into a path with blanks and Greek letters and runs its
    egsa87kml.exe there under the emulator; the failures."""
    emulator = args.emulator.split()
    install = os.path.join(work, GREEK_INSTALL)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(install)
    (folder,) = os.listdir(install)
    folder = os.path.join(install, folder)
    exe = os.path.join(folder, "egsa87kml.exe")
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))

    def wine_path(path):
        return "Z:" + path.replace("/", "\\")

    def run(argument):
        done = subprocess.run(emulator + [exe, argument], cwd=work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        with open(os.path.join(folder, "varnoskel.ret"), "rb") as f:
            return done.returncode, f.read(), done.stdout

    failures = []
    # As the host does it: the drawing next to the executable, the archive
    # wherever the argument says.
    shutil.copy(os.path.join(folder, "examples", "drawing", "qel_egsa872kml"), folder)
    plan = os.path.join(folder, "\u03c3\u03c7\u03ad\u03b4\u03b9\u03bf 1")
    for argument, what, written in ((plan, "export", plan + ".kmz"),
                                    (plan + ".kmz", "import",
                                     os.path.join(folder, "qel_kml2egsa87"))):
        code, result, output = run(wine_path(argument))
        if (code, result, output) != (0, b"0\n", b""):
            failures.append(f"{what} in the unpacked folder: exit code {code}, "
                            f"result {result!r}, output {output!r}")
        elif not os.path.isfile(written):
            failures.append(f"{what} in the unpacked folder wrote no {written}")
    if not failures:
        with open(os.path.join(folder, "qel_kml2egsa87"), "rb") as f:
            listed = f.read()
        for kind in (b'("POINT"', b'("POLYLINE"', b'("POLYGON"'):
            if kind not in listed:
                failures.append(f"no {kind!r} object imported from the example")

    for script, folder_name in END_TO_END:
        cases = os.path.join(work, folder_name)
        os.makedirs(cases, exist_ok=True)
        done = subprocess.run([sys.executable, "-c", LAUNCH, cases,
                               os.path.join(TESTS, script), "--exe", exe,
                               "--emulator", args.emulator],
                              env=dict(env, PYTHONDONTWRITEBYTECODE="1",
                                       PYTHONPATH=TESTS),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        print(f"-- {script} with the unpacked egsa87kml.exe, cases in {cases}\n"
              f"{done.stdout}", end="")
        if done.returncode != 0:
            failures.append(f"{script} fails with the unpacked egsa87kml.exe")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--zip", help="the Windows package")
    parser.add_argument("--tgz", help="the Linux package")
    parser.add_argument("--cpack", help="make the package of --config first")
    parser.add_argument("--config", help="a build folder's CPackConfig.cmake")
    parser.add_argument("--objdump", help="objdump of the MinGW toolchain")
    parser.add_argument("--emulator", default="", help="runs egsa87kml.exe (wine)")
    parser.add_argument("--static", action="store_true",
                        help="the Linux binary must be linked statically")
    args = parser.parse_args()
    version, commit = project_version(args.source), source_commit(args.source)
    print(f"expected: version {version}, commit {commit or '(none)'}")
    work = tempfile.mkdtemp(prefix="egsa87kml-release-")
    failures = []
    try:
        archives = [a for a in (args.zip, args.tgz) if a]
        if args.cpack:
            made = os.path.join(work, "packages")
            subprocess.run([args.cpack, "--config", args.config, "-B", made],
                           check=True, stdout=subprocess.DEVNULL)
            archives += [os.path.join(made, n) for n in sorted(os.listdir(made))
                         if n.endswith((".zip", ".tar.gz"))]
        if not archives:
            failures.append("no package to check")
        for archive in archives:
            print("checking", archive)
            unpacked = tempfile.mkdtemp(dir=work)
            failures += [f"{os.path.basename(archive)}: {f}"
                         for f in check_archive(archive, args, version, commit, unpacked)]
            if archive.endswith(".zip") and args.emulator and not failures:
                failures += run_unpacked(archive, args, unpacked)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: " + ", ".join(os.path.basename(a) for a in archives))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
