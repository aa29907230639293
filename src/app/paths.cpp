#include "app/paths.h"

#include "platform/platform.h"

namespace egsa {

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

} // namespace

std::string PathExtension(std::string_view path) {
    std::size_t length = path.find('\0');
    if (length != std::string_view::npos)
        path = path.substr(0, length);
    std::size_t component = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) {
            component = i;
            break;
        }
    }
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < component)
        return std::string();
    return std::string(path.substr(dot));
}

std::string JoinExeDir(std::string_view exePath, std::string_view name,
                       char separator) {
    bool windows = separator == '\\';
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = exePath.size(); i > 0; --i) {
        char c = exePath[i - 1];
        if (windows ? IsPathSeparator(c) : c == '/') {
            cut = i - 1;
            break;
        }
    }
    std::string_view directory;
    if (cut != std::string_view::npos) {
        bool keepSeparator = windows ? cut == 2 && exePath[1] == ':' : cut == 0;
        directory = exePath.substr(0, keepSeparator ? cut + 1 : cut);
    }
    std::string path(directory);
    if (!path.empty() && path.back() != separator &&
        (name.empty() || name.front() != separator))
        path += separator;
    path.append(name.data(), name.size());
    return path;
}

std::string ExeDirFile(std::string_view name) {
    return JoinExeDir(platform::ExecutablePath(), name,
                      platform::DirectorySeparator());
}

} // namespace egsa
