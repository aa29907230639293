#include "exchange/import_kml.h"

namespace egsa {

std::string ExtractPlacemarkName(std::string_view) { return std::string(); }
std::string Utf8ToCp1253(std::string_view text) { return std::string(text); }
std::string BuildObjectList(std::string_view) { return std::string(); }
int ImportKmlText(const std::string&) { return 1; }

} // namespace egsa
