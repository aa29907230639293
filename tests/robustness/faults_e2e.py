"""Faults on the way out: a folder that cannot be written, a target that is
a folder, a file that cannot be replaced, a disk that fills up during the
write. In each case the converter ends with exit code 0, writes the result
code its rules give (export: -1 when the archive could not be written;
import: 1 when the object list could not be written), and leaves no
half-written or temporary file: what stood before stands unchanged.

CI runs as root, where permission bits stop nothing, so the faults come from
read-only and full tmpfs mounts, files mounted over the target, and runs as
an unprivileged user through setpriv. Without root those cases are skipped
with a message."""
import contextlib
import os
import shutil
import zipfile

from harness import (bind_mount, can_mount, check_clean_exit, fill_up, listing, read,
                     remount_read_only, run_measured, skip, tmpfs, write)
from support.converter import Folder, check, check_equal, main

DRAWING = "<Placemark>\n<name>Σ1</name>\n<Point>\n<coordinates>\n476250.35,4200000.12,10\n</coordinates>\n</Point>\n</Placemark>\n"
KML = "<kml><Placemark><name>well</name><Point><coordinates>24,38,120</coordinates></Point></Placemark></kml>\n"
OBJECTS = b'("POINT" "well" 499850.440582354 4205527.10966678 120)\n'
OLD_ARCHIVE = b"PK an archive that stood here before"
OLD_LIST = b"an object list of an earlier run\n"
OLD_RESULT = b"7\n"  # no code of the converter, so any write shows

NOBODY = (65534, 65534)


def exe_name(f):
    return os.path.basename(f.exe)


def many_points_kml(count):
    """A KML whose object list runs to about 60 bytes a point."""
    lines = [f"<Placemark><name>p{i}</name><Point><coordinates>24.{i:05d},38.{i:05d},{i}"
             "</coordinates></Point></Placemark>" for i in range(count)]
    return "<kml>\n" + "\n".join(lines) + "\n</kml>\n"


def many_points_drawing(count):
    """A drawing whose archive deflates badly: every tuple differs."""
    blocks = [f"<Point>\n<coordinates>\n{400000 + i * 1.37:.2f},{4100000 + i * 2.11:.2f},{i}\n"
              "</coordinates>\n</Point>\n" for i in range(count)]
    return "".join(blocks)


def run(f, *args, cwd=None, as_user=None):
    outcome = run_measured(f, *args, cwd=cwd, timeout=300, as_user=as_user)
    check_clean_exit(outcome, " ".join(a[:40] for a in args))
    return outcome


def needs_root(conv, unprivileged=False):
    """The reason to skip a case that needs mounts (or setpriv), or None."""
    if not can_mount():
        return "needs root and the right to mount tmpfs"
    if unprivileged and (conv.emulator or not shutil.which("setpriv")):
        return "needs setpriv and a native executable"
    return None


# -- a target that is a folder (no root needed) ---------------------------

# (input file, its content, argument, the folder in the way, expected result)
FOLDER_IN_THE_WAY = [
    ("qel_egsa872kml", DRAWING, "plan", "plan.kmz", b"-1\n"),
    ("plan.kml", KML, "plan.kml", "qel_kml2egsa87", b"1\n"),
    ("plan.kml", KML, "plan.kml", "varnoskel.ret", None),
]


@contextlib.contextmanager
def exe_folder_on_tmpfs(conv, room, drawing=False):
    """A fresh folder whose executable folder is a tmpfs with room bytes to
    spare, holding the converter and the old object list and result file."""
    with Folder(conv, exe_subdir="bin") as f:
        with tmpfs(f.exe_dir, os.path.getsize(conv.exe) + room):
            shutil.copy2(conv.exe, f.exe)
            if drawing:
                f.write("qel_egsa872kml", DRAWING)
            f.write("qel_kml2egsa87", OLD_LIST)
            f.write("varnoskel.ret", OLD_RESULT)
            yield f


def test_target_that_is_a_folder(conv):
    for name, content, argument, folder, expected in FOLDER_IN_THE_WAY:
        with Folder(conv) as f:
            f.write(name, content)
            f.write(folder + "/inside", "kept")
            run(f, argument)
            if expected is not None:
                check_equal(f.result(), expected, f"result with {folder} a folder")
            else:
                check_equal(f.read("qel_kml2egsa87"), OBJECTS, "object list")
            check_equal(f.read(folder + "/inside"), b"kept", f"{folder}: the folder's file")
            check_equal(f.names(), sorted({exe_name(f), name, folder, "varnoskel.ret"} |
                                          ({"qel_kml2egsa87"} if expected is None else set())),
                        f"files with {folder} a folder")


# -- a folder that cannot be written --------------------------------------

def test_archive_folder_read_only(conv):
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with Folder(conv) as f:
        f.write("qel_egsa872kml", DRAWING)
        out = os.path.join(f.root, "out")
        with tmpfs(out, 1 << 20):
            write(os.path.join(out, "plan.kmz"), OLD_ARCHIVE)
            remount_read_only(out)
            run(f, conv.host_path(os.path.join(out, "plan")))
            check_equal(f.result(), b"-1\n", "result")
            check_equal(read(os.path.join(out, "plan.kmz")), OLD_ARCHIVE, "old archive")
            check_equal(listing(out), ["plan.kmz"], "archive folder")


def test_executable_folder_read_only(conv):
    # Neither the object list nor the result file can be written: both old
    # files stay as they were. The archive, elsewhere, is still written.
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with exe_folder_on_tmpfs(conv, 4 << 20, drawing=True) as f:
        before = f.names()
        work = write(os.path.join(f.root, "plan.kml"), KML)
        remount_read_only(f.exe_dir)
        run(f, conv.host_path(work))
        check_equal(f.read("qel_kml2egsa87"), OLD_LIST, "object list")
        check_equal(f.result(), OLD_RESULT, "result file")
        run(f, conv.host_path(os.path.join(f.root, "plan")))
        check_equal(f.result(), OLD_RESULT, "result file")
        check_equal(f.names(), before, "files next to the executable")
        with zipfile.ZipFile(os.path.join(f.root, "plan.kmz")) as z:
            check_equal(z.namelist(), ["Drawing_Objects.kml"], "archive written")


# -- a file that cannot be replaced ---------------------------------------

def test_files_that_cannot_be_replaced(conv):
    # A file mounted over itself can be neither renamed over nor removed,
    # not even by root.
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    for name, old, args, code in [
            ("plan.kmz", OLD_ARCHIVE, ["plan"], b"-1\n"),
            ("qel_kml2egsa87", OLD_LIST, ["plan.kml"], b"1\n")]:
        with Folder(conv) as f:
            f.write("qel_egsa872kml", DRAWING)
            f.write("plan.kml", KML)
            f.write(name, old)
            with bind_mount(f.path(name), f.path(name)):
                run(f, *args)
                check_equal(f.result(), code, f"result with {name} held")
                check_equal(f.read(name), old, name)
            check_equal(f.names(), sorted([exe_name(f), "plan.kml", "qel_egsa872kml",
                                           "varnoskel.ret", name]), f"files with {name} held")


def test_result_file_that_cannot_be_replaced(conv):
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with Folder(conv) as f:
        f.write("plan.kml", KML)
        f.write("varnoskel.ret", OLD_RESULT)
        with bind_mount(f.path("varnoskel.ret"), f.path("varnoskel.ret")):
            run(f, "plan.kml")
            check_equal(f.result(), OLD_RESULT, "result file")
        check_equal(f.read("qel_kml2egsa87"), OBJECTS, "object list")
        check_equal(f.names(), sorted([exe_name(f), "plan.kml", "qel_kml2egsa87",
                                       "varnoskel.ret"]), "files")


def test_result_file_of_another_user_in_a_sticky_folder(conv):
    # An unprivileged run may add files to a sticky folder but not replace
    # root's result file there: the object list is written, the old result
    # stays, and the run's own temporary file is gone.
    reason = needs_root(conv, unprivileged=True)
    if reason:
        return skip(reason)
    with Folder(conv, exe_subdir="bin") as f:
        os.chmod(f.root, 0o755)
        os.chmod(f.exe_dir, 0o1777)
        f.write("plan.kml", KML)
        f.write("varnoskel.ret", OLD_RESULT)
        run(f, "plan.kml", as_user=NOBODY)
        check_equal(f.result(), OLD_RESULT, "result file")
        check_equal(f.read("qel_kml2egsa87"), OBJECTS, "object list")
        check_equal(os.stat(f.path("qel_kml2egsa87")).st_uid, NOBODY[0], "owner")
        check_equal(f.names(), sorted([exe_name(f), "plan.kml", "qel_kml2egsa87",
                                       "varnoskel.ret"]), "files")


def test_folders_an_unprivileged_user_cannot_write(conv):
    # Permission bits stop a user other than root; as root the run goes
    # through setpriv as nobody.
    user = None
    if os.geteuid() == 0:
        if conv.emulator or not shutil.which("setpriv"):
            return skip("as root this needs setpriv and a native executable")
        user = NOBODY
    with Folder(conv, exe_subdir="bin") as f:
        os.chmod(f.root, 0o755)
        f.write("qel_egsa872kml", DRAWING)
        f.write("plan.kml", KML)
        f.write("qel_kml2egsa87", OLD_LIST)
        f.write("varnoskel.ret", OLD_RESULT)
        out = os.path.join(f.root, "out")
        os.makedirs(out)
        write(os.path.join(out, "plan.kmz"), OLD_ARCHIVE)
        os.chmod(out, 0o555)
        os.chmod(f.exe_dir, 0o555)
        before = f.names()
        run(f, "plan.kml", as_user=user)
        run(f, conv.host_path(os.path.join(out, "plan")), as_user=user)
        check_equal(f.read("qel_kml2egsa87"), OLD_LIST, "object list")
        check_equal(f.result(), OLD_RESULT, "result file")
        check_equal(read(os.path.join(out, "plan.kmz")), OLD_ARCHIVE, "old archive")
        check_equal(f.names(), before, "files next to the executable")
        check_equal(listing(out), ["plan.kmz"], "archive folder")
        # With the executable's folder open to all, the result is written
        # and tells that the archive could not be.
        os.chmod(f.exe_dir, 0o777)
        run(f, conv.host_path(os.path.join(out, "plan")), as_user=user)
        check_equal(f.result(), b"-1\n", "result")
        check_equal(read(os.path.join(out, "plan.kmz")), OLD_ARCHIVE, "old archive")
        os.chmod(out, 0o755)


# -- a disk that fills up during the write --------------------------------

def test_archive_disk_fills_up(conv):
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with Folder(conv) as f:
        f.write("qel_egsa872kml", many_points_drawing(60000))
        out = os.path.join(f.root, "out")
        with tmpfs(out, 512 << 10):
            write(os.path.join(out, "plan.kmz"), OLD_ARCHIVE)
            run(f, conv.host_path(os.path.join(out, "plan")))
            check_equal(f.result(), b"-1\n", "result")
            check_equal(read(os.path.join(out, "plan.kmz")), OLD_ARCHIVE, "old archive")
            check_equal(listing(out), ["plan.kmz"], "archive folder")
        # The same drawing fits where there is room.
        run(f, "plan")
        check_equal(f.result(), b"0\n", "result with room")
        check(os.path.getsize(f.path("plan.kmz")) > 512 << 10, "archive larger than the disk")


def test_object_list_disk_fills_up(conv):
    # The object list (about 1 MB) does not fit, the result file does.
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with exe_folder_on_tmpfs(conv, 4 << 20) as f:
        work = write(os.path.join(f.root, "many.kml"), many_points_kml(20000))
        fill_up(f.exe_dir, leave=64 << 10)
        run(f, conv.host_path(work))
        check_equal(f.result(), b"1\n", "result")
        check_equal(f.read("qel_kml2egsa87"), OLD_LIST, "object list")
        check_equal(f.names(), sorted([exe_name(f), "filler", "qel_kml2egsa87",
                                       "varnoskel.ret"]), "files")


def test_full_disk_keeps_the_old_result_file(conv):
    # Not even the result file fits: the old one stays whole.
    reason = needs_root(conv)
    if reason:
        return skip(reason)
    with exe_folder_on_tmpfs(conv, 1 << 20, drawing=True) as f:
        kml = write(os.path.join(f.root, "plan.kml"), KML)
        fill_up(f.exe_dir, leave=0)
        before = f.names()
        run(f, conv.host_path(kml))
        check_equal(f.result(), OLD_RESULT, "result file after the import")
        check_equal(f.read("qel_kml2egsa87"), OLD_LIST, "object list")
        run(f, conv.host_path(os.path.join(f.root, "plan")))
        check_equal(f.result(), OLD_RESULT, "result file after the export")
        check_equal(f.names(), before, "files next to the executable")
        check(zipfile.is_zipfile(os.path.join(f.root, "plan.kmz")),
              "archive written where there is room")


if __name__ == "__main__":
    main(globals())
