#include "exchange/export_kmz.h"

namespace egsa {

const char* const MarkerIconUrl = "";

std::string BuildKmlDocument(std::string_view) { return std::string(); }

bool ExportGridToKmz(const std::string&) { return false; }

} // namespace egsa
