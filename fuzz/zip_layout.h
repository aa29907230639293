// ZIP layouts for the archive target's mutator: an archive as a list of
// entries (names, methods, flags, extra fields, comments, data descriptors)
// written out field by field with right CRC-32s and sizes, then, on request,
// one field of the bytes made wrong. Layouts are read back from an input
// through the reader under test, so that a mutated archive stays an archive.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "app/zip.h"

namespace egsa::fuzz {

struct LayoutEntry {
    std::string name;
    std::string data; // the content before compression
    std::uint16_t method = 8;
    bool descriptor = false; // flag bit 3, sizes after the data
    bool descriptorSignature = true;
    std::string localExtra;
    std::string centralExtra;
    std::string comment;
};

struct Layout {
    std::string prefix; // bytes before the first local header
    std::vector<LayoutEntry> entries;
    std::string comment;
};

// Where a field of the written bytes lies, for a fault put in afterwards.
struct FieldAt {
    std::size_t offset;
    std::size_t width; // 2 or 4
    bool inDirectory;  // offset counted from the directory's start
};

inline void Put(std::string &out, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

inline std::string RawDeflate(std::string_view data, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return std::string();
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16,
                    '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

// The archive's bytes; fields collects where every header field lies.
inline std::string WriteLayout(const Layout &layout,
                               std::vector<FieldAt> *fields = nullptr) {
    std::string out = layout.prefix, directory;
    std::vector<std::uint32_t> offsets;
    auto field = [&](std::string &to, std::uint32_t value, std::size_t width) {
        if (fields)
            fields->push_back({to.size(), width, &to == &directory});
        Put(to, value, width);
    };
    for (const LayoutEntry &e : layout.entries) {
        const std::string packed =
            e.method == 8 ? RawDeflate(e.data, Z_DEFAULT_COMPRESSION) : e.data;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(e.data.data()),
                  static_cast<uInt>(e.data.size())));
        const std::uint16_t flags = e.descriptor ? 8 : 0;
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        field(out, 0x04034B50, 4);
        field(out, 20, 2);
        field(out, flags, 2);
        field(out, e.method, 2);
        field(out, 0x58215200, 4);
        field(out, e.descriptor ? 0 : crc, 4);
        field(out, e.descriptor ? 0 : static_cast<std::uint32_t>(packed.size()),
              4);
        field(out, e.descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()),
              4);
        field(out, static_cast<std::uint32_t>(e.name.size()), 2);
        field(out, static_cast<std::uint32_t>(e.localExtra.size()), 2);
        out += e.name;
        out += e.localExtra;
        out += packed;
        if (e.descriptor) {
            if (e.descriptorSignature)
                field(out, 0x08074B50, 4);
            field(out, crc, 4);
            field(out, static_cast<std::uint32_t>(packed.size()), 4);
            field(out, static_cast<std::uint32_t>(e.data.size()), 4);
        }
        field(directory, 0x02014B50, 4);
        field(directory, 20, 2);
        field(directory, 20, 2);
        field(directory, flags, 2);
        field(directory, e.method, 2);
        field(directory, 0x58215200, 4);
        field(directory, crc, 4);
        field(directory, static_cast<std::uint32_t>(packed.size()), 4);
        field(directory, static_cast<std::uint32_t>(e.data.size()), 4);
        field(directory, static_cast<std::uint32_t>(e.name.size()), 2);
        field(directory, static_cast<std::uint32_t>(e.centralExtra.size()), 2);
        field(directory, static_cast<std::uint32_t>(e.comment.size()), 2);
        field(directory, 0, 2);
        field(directory, 0, 2);
        field(directory, 0, 4);
        field(directory, offsets.back(), 4);
        directory += e.name;
        directory += e.centralExtra;
        directory += e.comment;
    }
    // The directory's fields were noted relative to the directory.
    const std::size_t directoryAt = out.size();
    if (fields)
        for (FieldAt &f : *fields)
            if (f.inDirectory)
                f.offset += directoryAt;
    out += directory;
    std::string end;
    const std::size_t endAt = out.size();
    auto endField = [&](std::uint32_t value, std::size_t width) {
        if (fields)
            fields->push_back({endAt + end.size(), width, false});
        Put(end, value, width);
    };
    const auto count = static_cast<std::uint32_t>(layout.entries.size());
    endField(0x06054B50, 4);
    endField(0, 2);
    endField(0, 2);
    endField(count, 2);
    endField(count, 2);
    endField(static_cast<std::uint32_t>(directory.size()), 4);
    endField(static_cast<std::uint32_t>(directoryAt), 4);
    endField(static_cast<std::uint32_t>(layout.comment.size()), 2);
    out += end;
    out += layout.comment;
    return out;
}

// The layout of an archive the reader reads whole, entry by entry; false
// when it cannot.
inline bool ReadLayout(std::string_view bytes, Layout &layout) {
    FileUnZip archive;
    archive.OpenArchiveInMemory(bytes);
    if (archive.IsError())
        return false;
    layout = Layout();
    while (!archive.IsEof()) {
        const ArchiveEntry &record = archive.Entry(archive.CurrentIndex());
        LayoutEntry e;
        e.name = record.name;
        e.method = record.method;
        e.descriptor = (record.flags & 8) != 0;
        e.data = archive.ReadEntry();
        if (archive.IsError())
            return false;
        layout.entries.push_back(std::move(e));
    }
    return true;
}

} // namespace egsa::fuzz
