"""Inputs that once broke the converter, from fuzzing and the hostile
cases, run end to end; under the sanitizer build any undefined behaviour or
memory error on the way ends the run with a non-zero exit code.

Each fixture in fixtures/ is a drawing-object file (.drawing), a KML
document (.kml) or a KMZ archive (.kmz); the table gives the result code
and a piece of the output that it must contain."""
import io
import os
import zipfile

from harness import check_clean_exit, read, run_measured
from support.converter import Folder, check, check_equal, main

HERE = os.path.dirname(os.path.abspath(__file__))

# fixture, result code, bytes the document or object list must hold
CASES = [
    # A point tuple of two fields: the height field is missing, not empty,
    # and its number is scanned from a text that points nowhere.
    ("point-without-height.drawing", b"0\n", b"</name>\n<Point>\n<coordinates>23.7"),
]


def run_fixture(conv, name):
    data = read(os.path.join(HERE, "fixtures", name))
    with Folder(conv) as f:
        if name.endswith(".drawing"):
            f.write("qel_egsa872kml", data)
            args = ["plan"]
        else:
            f.write(name, data)
            args = [name]
        outcome = run_measured(f, *args, timeout=120)
        check_clean_exit(outcome, name)
        if name.endswith(".drawing"):
            with zipfile.ZipFile(io.BytesIO(f.read("plan.kmz"))) as z:
                output = z.read("Drawing_Objects.kml")
        else:
            output = f.read("qel_kml2egsa87") if f.exists("qel_kml2egsa87") else b""
        return f.result(), output


def test_fixtures(conv):
    listed = {name for name, _, _ in CASES}
    present = set(os.listdir(os.path.join(HERE, "fixtures")))
    check_equal(sorted(present - listed), [], "fixtures without a case")
    for name, code, piece in CASES:
        result, output = run_fixture(conv, name)
        check_equal(result, code, f"result for {name}")
        check(piece in output, f"{name}: {piece!r} not in the output")
        print(f"     ok: {name}")


if __name__ == "__main__":
    main(globals())
