#include "app/driver.h"

#include <utility>

#include "app/textio.h"
#include "app/zip.h"
#include "exchange/export_kmz.h"
#include "exchange/import_kml.h"

namespace egsa {

void WriteResultFile(std::int32_t code) {
    WriteWholeFile(ExeDirFile("varnoskel.ret"), FormatInteger(code) + "\n");
}

std::string ArchiveText(const std::string &path) {
    std::string text;
    FileUnZip archive;
    archive.OpenArchive(path);
    while (!archive.IsEof() && !archive.IsError()) {
        if (archive.IsFolder())
            archive.SkipEntry();
        else
            text = archive.ReadEntry();
    }
    return text;
}

void ConsoleMain(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        return;
    const std::string &path = arguments.front();
    std::string ext = PathExtension(path);
    if (ext.empty()) {
        if (!IsExistingFile(ExeDirFile("qel_egsa872kml"))) {
            WriteResultFile(-1);
            return;
        }
        WriteResultFile(ExportGridToKmz(path + ".kmz") ? 0 : -1);
        return;
    }
    std::string text;
    if (ext == ".kml")
        text = ReadWholeFile(path);
    else if (ext == ".kmz")
        text = ArchiveText(path);
    else
        return;
    WriteResultFile(text.empty() ? 1 : ImportKmlText(std::move(text)));
}

} // namespace egsa
