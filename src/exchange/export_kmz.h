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
// degrees, and the fixed epilogue. A tag line (one that holds "<Point>",
// "<LineString>" or "<Polygon>") opens a block of four lines: the tag line,
// a line skipped, the coordinate line, a line skipped. Every other line is
// copied, repaired into well-formed XML text (AppendBodyLine, the body
// starting in plain text, each line in the section the one before left).
// The drawing rewritten as one run.
std::string BuildKmlDocument(std::string_view drawingText);

// The document as the export makes it: the drawing cut, about every runSize
// bytes (at least 1), at line starts outside blocks or between the tuples
// of a coordinate line, into runs rewritten apart and joined. The runs find
// tag lines and blocks as the single pass does, so this is the text
// BuildKmlDocument gives, whatever runSize.
std::string BuildKmlDocumentInRuns(std::string_view drawingText,
                                   std::size_t runSize);

// The document as the export deflates it: the runs of
// BuildKmlDocumentInRuns, each rewritten and deflated as a part of one
// stream (DeflatePart) on at most threads threads (0: every usable core),
// the parts joined; the same stream for every thread count.
DeflatedParts DeflateKmlDocument(std::string_view drawingText,
                                 std::size_t runSize, unsigned threads = 0);

// Writes the archive of the document for a drawing-object text at
// archivePath (its single entry "Drawing_Objects.kml"), deflated as
// DeflateKmlDocument does, in runs sized to the usable cores; true when the
// archive was written. A failure leaves what stood at archivePath untouched.
bool ExportDrawingToKmz(std::string_view drawingText,
                        const std::string &archivePath);

// The same on at most threads threads (0: every usable core), the runs
// sized to them; the same archive for every thread count.
bool ExportDrawingToKmz(std::string_view drawingText,
                        const std::string &archivePath, unsigned threads);

// Reads ExeDirFile("qel_egsa872kml") and writes the archive at archivePath
// (its single entry "Drawing_Objects.kml"); true when the archive was
// written. A failure leaves what stood at archivePath untouched.
bool ExportGridToKmz(const std::string &archivePath);

} // namespace egsa
