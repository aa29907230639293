// Grid-to-KMZ export: the host's drawing-object file (a KML body in EGSA87
// grid metres) becomes a KMZ archive of one KML document in WGS84 degrees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/zip.h"

namespace egsa {

// The address of the 20-pixel orange marker icon that the document's style
// "RedLineRedPoly" shows for points.
inline constexpr char MarkerIconUrl[] =
    "https://maps.google.com/mapfiles/ridefinder-images/mm_20_orange.png";

// The whole KML document for a drawing-object text: the fixed prologue, the
// body with every point, line-string and polygon block rewritten in WGS84
// degrees, and the fixed epilogue.
std::string BuildKmlDocument(std::string_view drawingText);

// The document as the export makes it: the drawing cut, about every runSize
// bytes (at least 1) but never inside a block, into runs rewritten apart
// and joined. It is the text BuildKmlDocument gives, whatever runSize.
std::string BuildKmlDocumentInRuns(std::string_view drawingText,
                                   std::size_t runSize);

// The document as the export deflates it: cut into runs as
// BuildKmlDocumentInRuns cuts it, each run rewritten and deflated as a part
// of one stream (DeflatePart) on every usable core, the parts joined.
DeflatedParts DeflateKmlDocument(std::string_view drawingText,
                                 std::size_t runSize);

// Writes the archive of the document for a drawing-object text at
// archivePath (its single entry "Drawing_Objects.kml"); true when the
// archive was written. A failure leaves what stood at archivePath untouched.
bool ExportDrawingToKmz(std::string_view drawingText,
                        const std::string &archivePath);

// Reads ExeDirFile("qel_egsa872kml") and writes the archive at archivePath
// (its single entry "Drawing_Objects.kml"); true when the archive was
// written. A failure leaves what stood at archivePath untouched.
bool ExportGridToKmz(const std::string &archivePath);

} // namespace egsa
