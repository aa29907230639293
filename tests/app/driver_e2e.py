"""The driver's branches end to end: argument in, result file out."""
import os

from support.converter import Folder, check, check_equal, main


def test_no_argument_writes_nothing(conv):
    with Folder(conv) as f:
        f.write("varnoskel.ret", "old\n")
        check_equal(f.run(), 0, "exit code")
        check_equal(f.result(), b"old\n", "result file")


def test_other_extensions_write_nothing(conv):
    # The extension test is exact and case-sensitive; "plan." has ".".
    for argument in ["PLAN.KML", "plan.Kmz", "plan.", "plan.txt", "a.kml.bak"]:
        with Folder(conv) as f:
            f.write("qel_egsa872kml", "<Point>\n\n1,2,3\n\n")
            check_equal(f.run(argument), 0, "exit code")
            check_equal(f.names(), [os.path.basename(f.exe), "qel_egsa872kml"],
                        f"files after {argument}")


def test_export_without_drawing_file_gives_minus_one(conv):
    with Folder(conv) as f:
        f.write("plan.kmz", "an archive that stood here before")
        check_equal(f.run("plan"), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result")
        check_equal(f.read("plan.kmz"), b"an archive that stood here before", "old archive")
        check_equal(sorted(f.names()), sorted([os.path.basename(f.exe), "plan.kmz", "varnoskel.ret"]),
                    "files")


def test_dot_in_a_folder_name_is_no_extension(conv):
    with Folder(conv) as f:
        os.makedirs(f.path("old.maps"))
        check_equal(f.run(os.path.join("old.maps", "plan")), 0, "exit code")
        check_equal(f.result(), b"-1\n", "result")


def test_empty_or_unreadable_kml_gives_one(conv):
    with Folder(conv) as f:
        f.write("empty.kml", b"")
        os.makedirs(f.path("folder.kml"))
        for argument in ["empty.kml", "missing.kml", "folder.kml"]:
            f.write("varnoskel.ret", "stale result that is longer\n")
            check_equal(f.run(argument), 0, "exit code")
            check_equal(f.result(), b"1\n", f"result for {argument}")


def test_kmz_that_is_no_archive_gives_one(conv):
    with Folder(conv) as f:
        f.write("plain.kmz", "<kml><Placemark><Point><coordinates>23,38</coordinates></Point></Placemark></kml>\n")
        f.write("empty.kmz", b"")
        for argument in ["plain.kmz", "empty.kmz", "missing.kmz"]:
            check_equal(f.run(argument), 0, "exit code")
            check_equal(f.result(), b"1\n", f"result for {argument}")


def test_only_the_first_argument_counts(conv):
    with Folder(conv) as f:
        f.write("empty.kml", b"")
        check_equal(f.run("empty.kml", "plan", "x.kmz"), 0, "exit code")
        check_equal(f.result(), b"1\n", "result")


def test_files_next_to_the_executable_whatever_the_working_directory(conv):
    with Folder(conv, exe_subdir="bin") as f:
        work = os.path.join(f.root, "work")
        os.makedirs(work)
        with open(os.path.join(work, "empty.kml"), "wb"):
            pass
        # A relative argument resolves against the working directory, the
        # result file lies next to the executable.
        check_equal(f.run("empty.kml", cwd=work), 0, "exit code")
        check_equal(f.result(), b"1\n", "result next to the executable")
        check(not os.path.exists(os.path.join(work, "varnoskel.ret")), "no result in the working directory")
        # The drawing-object file is looked up next to the executable too.
        with open(os.path.join(work, "qel_egsa872kml"), "w") as d:
            d.write("")
        check_equal(f.run("plan", cwd=work), 0, "exit code")
        check_equal(f.result(), b"-1\n", "drawing file in the working directory does not count")


if __name__ == "__main__":
    main(globals())
