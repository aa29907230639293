// The archive reader over arbitrary bytes, through the driver's archive-text
// walk: every entry handed out matches its directory record in size and
// CRC-32, and the walk gives the content of the last file entry named .kml
// in any letter case, else of the last file entry, or nothing once any
// read failed.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>
#include <zlib.h>

#include "app/driver.h"
#include "app/zip.h"
#include "check.h"

namespace {

using egsa::fuzz::Require;

// One file per fuzzing process, rewritten for every input.
const std::string &InputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("egsa-fuzz-archive-" + std::to_string(getpid()) + ".kmz"))
            .string();
    return path;
}

bool WriteInput(const std::string &path, const std::uint8_t *data,
                std::size_t size) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

std::uint32_t Crc32(const std::string &bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()),
              static_cast<uInt>(bytes.size())));
}

bool NamedKml(const std::string &name) {
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    for (char &c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".kml";
}

// The walk done by hand over the reader, checking each entry on the way.
std::string CheckedWalk(const std::string &path, std::size_t fileSize) {
    egsa::FileUnZip archive;
    archive.OpenArchive(path);
    if (archive.IsError()) {
        Require(archive.ReadEntry().empty(),
                "a reader in its error state hands out nothing");
        return std::string();
    }
    // Each central-directory record takes at least 46 bytes of the file.
    Require(static_cast<std::size_t>(archive.EntryCount()) * 46 <= fileSize,
            "no more entries than the file can hold");
    std::string text, kml;
    bool kmlRead = false;
    while (!archive.IsEof() && !archive.IsError()) {
        int index = archive.CurrentIndex();
        const egsa::ArchiveEntry entry = archive.Entry(index);
        if (archive.IsFolder()) {
            archive.SkipEntry();
            continue;
        }
        text = archive.ReadEntry();
        if (archive.IsError()) {
            Require(text.empty(), "a failed read gives empty text");
            Require(archive.ReadEntry().empty(),
                    "the error state stays until the next open");
            return std::string();
        }
        if (NamedKml(entry.name)) {
            kml = text;
            kmlRead = true;
        }
        Require(archive.CurrentIndex() == index + 1,
                "a read moves to the next entry");
        Require(text.size() == entry.uncompressedSize,
                "an entry read has its declared size");
        Require(Crc32(text) == entry.crc, "an entry read has its CRC-32");
        // Deflate expands at most about 1032 to 1; stored data is in the file.
        Require(text.size() <= 1032 * std::uint64_t{fileSize} + 1032,
                "an entry's content comes from the file's bytes");
    }
    return kmlRead ? kml : text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    const std::string &path = InputPath();
    if (!WriteInput(path, data, size))
        return 0;
    std::string walked = CheckedWalk(path, size);
    Require(egsa::ArchiveText(path) == walked,
            "ArchiveText is the last .kml entry, else the last file entry");
    return 0;
}
