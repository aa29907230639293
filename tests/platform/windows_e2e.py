"""Windows-only cases end to end, run under Wine: the command line as
CommandLineToArgvW splits it, UTF-16 paths with Greek names, drive letters,
the executable at a drive root and in a folder beyond MAX_PATH.

Natively every case is skipped with a message.
"""
import contextlib
import io
import os
import shutil
import subprocess
import tempfile
import zipfile

from support.converter import Folder, check, check_equal, main

DRAWING = ("<Placemark>\r\n<name>\u03a31</name>\r\n<Point>\r\n<coordinates>\r\n"
           "473660.7722,4205857.4743,120\r\n</coordinates>\r\n</Point>\r\n"
           "</Placemark>\r\n")

KML = ("<kml><Document><Placemark>\n<name>\u03a01</name>\n<Point>\n"
       "<coordinates>24,38,120</coordinates>\n</Point>\n</Placemark>\n"
       "</Document></kml>\n")

GREEK_FOLDER = "\u03a7\u03ac\u03c1\u03c4\u03b5\u03c2"  # "Χάρτες" (maps)
GREEK_WORK = "\u0388\u03c1\u03b3\u03b1"  # "Έργα" (works)
GREEK_PLAN = "\u03c3\u03c7\u03ad\u03b4\u03b9\u03bf"  # "σχέδιο" (plan)


def under_wine(conv):
    if conv.windows and conv.emulator:
        return True
    print("SKIP: Windows-only case, needs egsa87kml.exe and Wine "
          "(scripts/test-windows)")
    return False


def environment():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    return env


def run_windows(conv, exe, args, cwd):
    """Runs the converter given by its Windows path exe; its exit code."""
    done = subprocess.run(conv.emulator + [exe] + list(args), cwd=cwd,
                          env=environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return done.returncode


def run_batch(conv, folder, lines):
    """Runs lines as a batch file in cmd.exe, so that the converter gets the
    command line exactly as written, quotes and all."""
    script = os.path.join(folder.root, "run.bat")
    with open(script, "w", newline="\r\n") as out:
        out.write("@echo off\n" + "\n".join(lines) + "\n")
    done = subprocess.run(conv.emulator + ["cmd", "/c", conv.host_path(script)],
                          cwd=folder.exe_dir, env=environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    return done.returncode


def wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")


@contextlib.contextmanager
def mapped_drive(target):
    """A free drive letter of the Wine prefix mapped to target: "X:"."""
    devices = os.path.join(wine_prefix(), "dosdevices")
    for letter in "ponmlkjihgfe":
        link = os.path.join(devices, letter + ":")
        if not os.path.lexists(link):
            break
    else:
        raise AssertionError("no free drive letter in " + devices)
    os.symlink(target, link)
    try:
        yield letter.upper() + ":"
    finally:
        os.unlink(link)


def check_archive(path):
    """A KMZ archive with the one entry Drawing_Objects.kml."""
    check(os.path.isfile(path), f"archive {path}")
    with zipfile.ZipFile(path) as archive:
        check_equal(archive.namelist(), ["Drawing_Objects.kml"], "entries")
        text = archive.read("Drawing_Objects.kml")
    check(b"<coordinates>" in text and text.endswith(b"</kml>\n"),
          "a KML document")


def test_argument_with_blanks_is_one_argument(conv):
    if not under_wine(conv):
        return "skip"
    with Folder(conv) as f:
        kml = f.write("my maps/plan one.kml", b"")
        # Split at its blanks, the argument would begin with ...\my, which
        # has no extension and asks for an export: result -1.
        check_equal(f.run(conv.host_path(kml)), 0, "exit code")
        check_equal(f.result(), b"1\n", "result through argv")
        os.remove(f.path("varnoskel.ret"))
        exe, arg = conv.host_path(f.exe), conv.host_path(kml)
        check_equal(run_batch(conv, f, [f'"{exe}" "{arg}" second']), 0,
                    "exit code")
        check_equal(f.result(), b"1\n", "result through a quoted command line")
        f.write("my maps/plan one.kml", KML)
        check_equal(run_batch(conv, f, [f'"{exe}" "{arg}"']), 0, "exit code")
        check_equal(f.result(), b"0\n", "result of the import")
        check(f.read("qel_kml2egsa87").startswith(b'("POINT" "\xd0'),
              "object list")


def test_empty_quoted_argument_exports_to_dot_kmz(conv):
    if not under_wine(conv):
        return "skip"
    with Folder(conv) as f:
        exe = conv.host_path(f.exe)
        check_equal(run_batch(conv, f, [f'"{exe}" ""']), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result without a drawing file")
        f.write("qel_egsa872kml", DRAWING)
        check_equal(run_batch(conv, f, [f'"{exe}" ""']), 0, "exit code")
        check_equal(f.result(), b"0\n", "result")
        check_archive(f.path(".kmz"))


def test_greek_folders_for_the_executable_and_the_archive(conv):
    if not under_wine(conv):
        return "skip"
    with Folder(conv, exe_subdir=GREEK_FOLDER) as f:
        work = os.path.join(f.root, GREEK_WORK)
        os.makedirs(work)
        target = os.path.join(work, GREEK_PLAN)
        check_equal(f.run(conv.host_path(target)), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result without a drawing file")

        f.write("qel_egsa872kml", DRAWING)
        check_equal(f.run(conv.host_path(target)), 0, "exit code")
        check_equal(f.result(), b"0\n", "export result")
        check_archive(target + ".kmz")
        check_equal(sorted(os.listdir(work)), [GREEK_PLAN + ".kmz"],
                    "files beside the archive")

        kml = os.path.join(work, GREEK_PLAN + ".kml")
        with open(kml, "w", encoding="utf-8") as out:
            out.write(KML)
        check_equal(f.run(conv.host_path(kml)), 0, "exit code")
        check_equal(f.result(), b"0\n", "import result")
        check(f.read("qel_kml2egsa87").startswith(b'("POINT" "\xd0'),
              "object list next to the executable")

        os.remove(f.path("qel_kml2egsa87"))
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("doc.kml", KML)
        kmz = os.path.join(work, "\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.kmz")
        with open(kmz, "wb") as out:
            out.write(data.getvalue())
        check_equal(f.run(conv.host_path(kmz)), 0, "exit code")
        check_equal(f.result(), b"0\n", "import result of the archive")
        check(f.exists("qel_kml2egsa87"), "object list next to the executable")
        check_equal(sorted(f.names()),
                    sorted(["egsa87kml.exe", "qel_egsa872kml", "qel_kml2egsa87",
                            "varnoskel.ret"]), "files next to the executable")


def test_dot_in_a_folder_name_on_drive_c(conv):
    if not under_wine(conv):
        return "skip"
    drive_c = os.path.realpath(os.path.join(wine_prefix(), "dosdevices", "c:"))
    folder = os.path.join(drive_c, "old.maps")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        with Folder(conv) as f:
            check_equal(f.run("C:\\old.maps\\plan"), 0, "exit code")
            check_equal(f.result(), b"-1\n", "result without a drawing file")
            check_equal(os.listdir(folder), [], "nothing written")
            f.write("qel_egsa872kml", DRAWING)
            check_equal(f.run("C:\\old.maps\\plan"), 0, "exit code")
            check_equal(f.result(), b"0\n", "result")
            check_archive(os.path.join(folder, "plan.kmz"))
            check_equal(os.listdir(folder), ["plan.kmz"], "files in C:\\old.maps")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_executable_at_a_drive_root(conv):
    if not under_wine(conv):
        return "skip"
    root = tempfile.mkdtemp(prefix="egsa87kml-drive-")
    try:
        shutil.copy2(conv.exe, os.path.join(root, "egsa87kml.exe"))
        with mapped_drive(root) as drive:
            exe = drive + "\\egsa87kml.exe"
            check_equal(run_windows(conv, exe, [drive + "\\plan"], root), 0,
                        "exit code")
            with open(os.path.join(root, "varnoskel.ret"), "rb") as result:
                check_equal(result.read(), b"-1\n", "result at the drive root")
            with open(os.path.join(root, "qel_egsa872kml"), "w") as out:
                out.write(DRAWING)
            check_equal(run_windows(conv, exe, [drive + "\\plan"], root), 0,
                        "exit code")
            with open(os.path.join(root, "varnoskel.ret"), "rb") as result:
                check_equal(result.read(), b"0\n", "export result")
            check_archive(os.path.join(root, "plan.kmz"))
            check_equal(sorted(os.listdir(root)),
                        ["egsa87kml.exe", "plan.kmz", "qel_egsa872kml",
                         "varnoskel.ret"], "files at the drive root")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_executable_in_a_folder_beyond_max_path(conv):
    if not under_wine(conv):
        return "skip"
    deep = os.path.join(*[f"{i:02d}-" + "folder-name" * 4 for i in range(8)])
    with Folder(conv, exe_subdir=deep) as f:
        check(len(conv.host_path(f.exe)) > 300, "a path beyond MAX_PATH")
        check_equal(f.run("plan"), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result next to the executable")
        f.write("qel_egsa872kml", DRAWING)
        f.write("empty.kml", b"")
        check_equal(f.run(conv.host_path(f.path("plan"))), 0, "exit code")
        check_equal(f.result(), b"0\n", "export result")
        check_archive(f.path("plan.kmz"))
        check_equal(f.run(conv.host_path(f.path("empty.kml"))), 0, "exit code")
        check_equal(f.result(), b"1\n", "result of an empty .kml")


if __name__ == "__main__":
    main(globals())
