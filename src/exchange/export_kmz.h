// Grid-to-KMZ export: the host's drawing-object file (a KML body in EGSA87
// grid metres) becomes a KMZ archive of one KML document in WGS84 degrees.
#pragma once

#include <string>
#include <string_view>

namespace egsa {

// The address of the marker icon that the document's style refers to.
extern const char* const MarkerIconUrl;

// The whole KML document for a drawing-object text.
std::string BuildKmlDocument(std::string_view drawingText);

// Reads ExeDirFile("qel_egsa872kml") and writes the archive at archivePath
// (its single entry "Drawing_Objects.kml"); true when the archive was
// written. A failure leaves what stood at archivePath untouched.
bool ExportGridToKmz(const std::string& archivePath);

} // namespace egsa
