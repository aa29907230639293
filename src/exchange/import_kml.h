// KML-to-grid import: points, line strings and polygon outer rings of a KML
// text become the host's object list in EGSA87 grid metres, code page 1253.
#pragma once

#include <string>
#include <string_view>

namespace egsa {

// The text between "<name>" and the first "</name>" of line, or "".
std::string ExtractPlacemarkName(std::string_view line);

// The object list (UTF-8, before the code-page conversion) of a KML text;
// empty when the text holds no object.
std::string BuildObjectList(std::string_view kmlText);

// Writes the object list of kmlText, in code page 1253, to path; 0 when it
// was written, 1 when there was nothing to write or the write failed (the
// old file then stays as it was).
int ImportKmlTextToFile(std::string_view kmlText, const std::string &path);

// ImportKmlTextToFile with ExeDirFile("qel_kml2egsa87"). The text is let
// go (left empty) once it has been read, before the list is made.
int ImportKmlText(std::string &&kmlText);

} // namespace egsa
