// Archives assembled byte by byte for the reader's tests: every header field
// can be set to any value, defects included.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <zlib.h>

namespace egsa::test {

inline void Put16(std::string &out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

inline void Put32(std::string &out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline std::uint32_t Crc(const std::string &bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()),
              static_cast<uInt>(bytes.size())));
}

// The raw deflate stream of data as the archive writer makes it.
inline std::string RawDeflate(const std::string &data) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                 Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A raw deflate stream of one fixed-Huffman block: a zero byte, then
// repeats matches of 258 bytes at distance 1, so it inflates to
// 1 + 258 * repeats zero bytes from about 13 bits per repeat.
inline std::string ZeroRunDeflate(std::uint32_t repeats) {
    std::string out;
    int bit = 0;
    auto put = [&](std::uint32_t value, int count, bool huffman) {
        for (int i = 0; i < count; ++i) {
            if (bit == 0)
                out += '\0';
            int shift = huffman ? count - 1 - i : i;
            if (value >> shift & 1)
                out.back() = static_cast<char>(out.back() | 1 << bit);
            bit = (bit + 1) % 8;
        }
    };
    put(1, 1, false);   // last block
    put(1, 2, false);   // fixed Huffman codes
    put(0x30, 8, true); // literal 0
    for (std::uint32_t i = 0; i < repeats; ++i) {
        put(0xC5, 8, true); // length 258
        put(0, 5, true);    // distance 1
    }
    put(0, 7, true); // end of block
    return out;
}

struct LocalHeader {
    std::uint32_t signature = 0x04034B50;
    std::uint16_t version = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string name;
    std::string extra;
    // Written instead of the true lengths when set.
    std::optional<std::uint16_t> nameLength, extraLength;
};

struct CentralRecord {
    std::uint32_t signature = 0x02014B50;
    std::uint16_t versionMadeBy = 20;
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t disk = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t offset = 0;
    std::string name;
    std::string extra;
    std::string comment;
    // Written instead of the true lengths when set.
    std::optional<std::uint16_t> nameLength, extraLength, commentLength;
};

struct EndRecord {
    std::uint32_t signature = 0x06054B50;
    std::uint16_t disk = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
    std::string comment;
    // Written instead of the true length when set.
    std::optional<std::uint16_t> commentLength;
};

// The length of bytes, or the chosen value.
inline std::uint32_t Length(const std::string &bytes,
                            const std::optional<std::uint16_t> &chosen) {
    return chosen ? *chosen : static_cast<std::uint32_t>(bytes.size());
}

inline std::string Bytes(const LocalHeader &h) {
    std::string out;
    Put32(out, h.signature);
    Put16(out, h.version);
    Put16(out, h.flags);
    Put16(out, h.method);
    Put16(out, h.dosTime);
    Put16(out, h.dosDate);
    Put32(out, h.crc);
    Put32(out, h.compressedSize);
    Put32(out, h.uncompressedSize);
    Put16(out, Length(h.name, h.nameLength));
    Put16(out, Length(h.extra, h.extraLength));
    return out + h.name + h.extra;
}

inline std::string Bytes(const CentralRecord &r) {
    std::string out;
    Put32(out, r.signature);
    Put16(out, r.versionMadeBy);
    Put16(out, r.versionNeeded);
    Put16(out, r.flags);
    Put16(out, r.method);
    Put16(out, r.dosTime);
    Put16(out, r.dosDate);
    Put32(out, r.crc);
    Put32(out, r.compressedSize);
    Put32(out, r.uncompressedSize);
    Put16(out, Length(r.name, r.nameLength));
    Put16(out, Length(r.extra, r.extraLength));
    Put16(out, Length(r.comment, r.commentLength));
    Put16(out, r.disk);
    Put16(out, r.internalAttributes);
    Put32(out, r.externalAttributes);
    Put32(out, r.offset);
    return out + r.name + r.extra + r.comment;
}

inline std::string Bytes(const EndRecord &e) {
    std::string out;
    Put32(out, e.signature);
    Put16(out, e.disk);
    Put16(out, e.directoryDisk);
    Put16(out, e.entriesOnDisk);
    Put16(out, e.totalEntries);
    Put32(out, e.directorySize);
    Put32(out, e.directoryOffset);
    Put16(out, Length(e.comment, e.commentLength));
    return out + e.comment;
}

// One entry: its local header, the bytes after it, its central record.
struct BuiltEntry {
    LocalHeader local;
    std::string payload;
    CentralRecord central;
    // Added to the laid-out local header offset in the central record.
    std::uint32_t offsetShift = 0;
};

// An archive of entries whose fields start out right and can be spoilt one
// by one before Build lays them out.
class ZipBuilder {
  public:
    // Adds an entry holding content, stored (method 0) or deflated (8);
    // any other method stores the content under that method number.
    BuiltEntry &Add(const std::string &name, const std::string &content,
                    std::uint16_t method = 0) {
        BuiltEntry &e = entries_.emplace_back();
        e.payload = method == 8 ? RawDeflate(content) : content;
        e.local.method = e.central.method = method;
        e.local.crc = e.central.crc = Crc(content);
        e.local.compressedSize = e.central.compressedSize =
            static_cast<std::uint32_t>(e.payload.size());
        e.local.uncompressedSize = e.central.uncompressedSize =
            static_cast<std::uint32_t>(content.size());
        e.local.name = e.central.name = name;
        return e;
    }

    // Local headers with their payloads, the central directory, the end
    // record: offsets, counts and sizes as laid out, then adjust may change
    // the end record.
    std::string Build(const std::function<void(EndRecord &)> &adjust = {}) {
        std::string out;
        for (BuiltEntry &e : entries_) {
            e.central.offset =
                static_cast<std::uint32_t>(out.size()) + e.offsetShift;
            out += Bytes(e.local) + e.payload;
        }
        EndRecord end;
        end.directoryOffset = static_cast<std::uint32_t>(out.size());
        for (const BuiltEntry &e : entries_)
            out += Bytes(e.central);
        end.directorySize =
            static_cast<std::uint32_t>(out.size()) - end.directoryOffset;
        end.entriesOnDisk = end.totalEntries =
            static_cast<std::uint16_t>(entries_.size());
        if (adjust)
            adjust(end);
        return out + Bytes(end);
    }

  private:
    std::deque<BuiltEntry> entries_;
};

} // namespace egsa::test
