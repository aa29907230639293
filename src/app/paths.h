// Paths: the extension that picks the conversion and the files that lie
// next to the executable. Paths are UTF-8 byte strings.
#pragma once

#include <string>
#include <string_view>

namespace egsa {

// The last path component's part from its last dot, dot included, or "".
// Backslash, slash and colon separate components; a zero byte ends the path.
std::string PathExtension(std::string_view path);

// The directory of exePath joined to name, by the rules of the platform
// whose separator is given: '\\' splits at backslash, slash and colon and
// keeps the separator of a drive root such as C:\; '/' splits at slashes
// and keeps the root "/". An empty directory gives the name alone.
std::string JoinExeDir(std::string_view exePath, std::string_view name,
                       char separator);

// Full path of name in the directory of the running executable.
std::string ExeDirFile(std::string_view name);

} // namespace egsa
