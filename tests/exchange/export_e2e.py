"""The export end to end: drawing-object file in, KMZ archive and result out."""
import contextlib
import datetime
import io
import os
import shutil
import subprocess
import zipfile

from support.converter import Folder, check, check_equal, main

DRAWING = (
    "<Placemark>\r\n"
    "<name>Σ1</name>\r\n"
    "<Point>\r\n"
    "<coordinates>\r\n"
    "473660.7722,4205857.4743,120\r\n"
    "</coordinates>\r\n"
    "</Point>\r\n"
    "</Placemark>\r\n"
)
FOOTER = b"</Document>\n</kml>\n"


def entries(archive_bytes):
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        check_equal(z.testzip(), None, "damaged entry")
        return [(i.filename, i.compress_type, i.date_time, z.read(i))
                for i in z.infolist()]


def check_export(archive_bytes):
    """The archive holds one deflated entry with the converted drawing."""
    found = entries(archive_bytes)
    check_equal([(name, method) for name, method, _, _ in found],
                [("Drawing_Objects.kml", zipfile.ZIP_DEFLATED)], "entries")
    _, _, stamp, text = found[0]
    check(text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<kml '),
          "document start")
    check(text.endswith(b"</Placemark>\n" + FOOTER), "document end")
    lines = text.split(b"\n")
    check_equal(lines[24:27], [b"<Placemark>", "<name>Σ1</name>".encode(),
                               b"<Point>"], "body")
    coordinates = lines[27]
    check(coordinates.startswith(b"<coordinates>")
          and coordinates.endswith(b",120</coordinates>"), f"point {coordinates!r}")
    lon, lat, _ = coordinates[13:-14].split(b",")
    check(abs(float(lon) - 23.701694411) < 1e-9 and abs(float(lat) - 38.002599207) < 1e-9,
          f"position {coordinates!r}")
    # The entry carries the local time of the export (two-second steps).
    age = datetime.datetime.now() - datetime.datetime(*stamp)
    check(abs(age.total_seconds()) < 3600, f"entry time {stamp}")


def test_argument_without_extension(conv):
    # The archive lands at the argument plus ".kmz", relative to the working
    # directory; the drawing-object file is read next to the executable.
    with Folder(conv) as f:
        f.write("qel_egsa872kml", DRAWING)
        os.makedirs(f.path("work"))
        check_equal(f.run("plan", cwd=f.path("work")), 0, "exit code")
        check_equal(f.result(), b"0\n", "result")
        check_export(f.read("work/plan.kmz"))
        check_equal(sorted(os.listdir(f.path("work"))), ["plan.kmz"], "work folder")
        check_equal(f.read("qel_egsa872kml"), DRAWING.encode(), "drawing file")
        check(not f.exists("plan.kmz"), "archive next to the executable")


def test_absolute_argument(conv):
    with Folder(conv) as f:
        f.write("qel_egsa872kml", DRAWING)
        target = f.path(os.path.join("old.maps", "plan"))
        os.makedirs(os.path.dirname(target))
        check_equal(f.run(conv.host_path(target)), 0, "exit code")
        check_equal(f.result(), b"0\n", "result")
        check_export(f.read("old.maps/plan.kmz"))


def test_missing_drawing_file_writes_nothing(conv):
    with Folder(conv) as f:
        check_equal(f.run("plan"), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result")
        check_equal(f.names(), sorted([os.path.basename(f.exe), "varnoskel.ret"]), "files")


def test_existing_archive_replaced(conv):
    with Folder(conv) as f:
        f.write("qel_egsa872kml", DRAWING)
        f.write("plan.kmz", b"an older archive " * 1000)
        check_equal(f.run("plan"), 0, "exit code")
        check_equal(f.result(), b"0\n", "result")
        check_export(f.read("plan.kmz"))
        check_equal(f.names(), sorted([os.path.basename(f.exe), "plan.kmz",
                                       "qel_egsa872kml", "varnoskel.ret"]), "files")


def test_empty_drawing_file(conv):
    with Folder(conv) as f:
        f.write("qel_egsa872kml", b"")
        check_equal(f.run("plan"), 0, "exit code")
        check_equal(f.result(), b"0\n", "result")
        [(_, _, _, text)] = entries(f.read("plan.kmz"))
        check(text.endswith(b"</description>\n" + FOOTER), "header then footer")
        check_equal(text.count(b"\n"), 26, "lines")


def quiet(*command):
    return subprocess.run(list(command), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


@contextlib.contextmanager
def locked_folder(path, old):
    """Makes path a folder holding plan.kmz (bytes old) that the converter
    cannot write to, and yields how: "permissions", "read-only tmpfs",
    "setpriv" (the converter must run as nobody) or None.

    As root, permission bits stop nothing, so a small tmpfs is mounted there
    and remounted read-only, or else the converter runs as an unprivileged
    user.
    """
    os.makedirs(path)
    mounted = os.geteuid() == 0 and quiet("mount", "-t", "tmpfs", "-o", "size=1m",
                                          "tmpfs", path)
    try:
        with open(os.path.join(path, "plan.kmz"), "wb") as out:
            out.write(old)
        if os.geteuid() != 0:
            how = "permissions"
        elif mounted and quiet("mount", "-o", "remount,ro", path):
            how = "read-only tmpfs"
        elif not mounted and shutil.which("setpriv"):
            how = "setpriv"
        else:
            how = None
        if how in ("permissions", "setpriv"):
            os.chmod(path, 0o555)
        yield how
    finally:
        if mounted:
            quiet("umount", path)
        else:
            os.chmod(path, 0o755)


def run_as_nobody(f, argument):
    """Runs the converter as user 65534, which may write in its own folder."""
    for folder in (f.root, f.exe_dir):
        os.chmod(folder, 0o777)
    command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    command += f.converter.emulator + [f.exe, argument]
    return subprocess.run(command, cwd=f.exe_dir, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120).returncode


def test_unwritable_folder_keeps_the_old_archive(conv):
    old = b"the archive that stood here before"
    with Folder(conv) as f:
        f.write("qel_egsa872kml", DRAWING)
        target = f.path("locked")
        with locked_folder(target, old) as how:
            if how is None or (how == "setpriv" and f.converter.emulator):
                print("SKIP: no way here to make a folder unwritable for the converter")
                return "skip"
            argument = conv.host_path(os.path.join(target, "plan"))
            code = run_as_nobody(f, argument) if how == "setpriv" else f.run(argument)
            check_equal(code, 0, f"exit code ({how})")
            check_equal(f.result(), b"-1\n", f"result ({how})")
            check_equal(os.listdir(target), ["plan.kmz"], f"locked folder ({how})")
            with open(os.path.join(target, "plan.kmz"), "rb") as kept:
                check_equal(kept.read(), old, f"old archive ({how})")


def long_drawing():
    """Some 3 MB of placemarks around one line string whose coordinate line
    is 1 MB long, so that runs are cut between blocks and between tuples."""
    lines = []
    for i in range(12000):
        if i == 6000:
            tuples = " ".join("%d.%d,%d,%d" % (300000 + k * 7, k % 10, 4100000 + k % 977, k % 3)
                              for k in range(50000))
            lines += ["<Placemark>", "<LineString>", "<coordinates>", tuples,
                      "</coordinates>", "</LineString>", "</Placemark>"]
        lines += ["<Placemark>", "<name>Σ%d</name>" % i, "<Point>", "<coordinates>",
                  "%d.5,%d,%d" % (400000 + i * 37 % 200000, 4100000 + i * 91 % 300000, i % 50),
                  "</coordinates>", "</Point>", "</Placemark>"]
    return "\n".join(lines) + "\n"


def test_cores_change_no_byte_of_the_document(conv):
    # Pinned to one processor the export runs on one thread; on more its
    # runs are rewritten and deflated on as many. The documents are equal.
    def document(f):
        found = entries(f.read("plan.kmz"))
        check_equal(len(found), 1, "one entry")
        return found[0][3]

    with Folder(conv) as f:
        f.write("qel_egsa872kml", long_drawing())
        documents = f.outputs_on_cores("plan", document)
    if documents is None:
        print("SKIP: no taskset for the converter here")
        return "skip"
    check(all(d == documents[0] for d in documents),
          "the same document on all cores and on 1, 2 and 3")
    check(documents[0].endswith(b"</Placemark>\n" + FOOTER), "document end")
    check_equal(documents[0].count(b"<Point>"), 12000, "points")


if __name__ == "__main__":
    main(globals())
