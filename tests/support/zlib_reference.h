// zlib's own inflate and crc32, called directly: the reference that the
// archive writer's streams and checksums are held against.
#pragma once

#include <cstdint>
#include <string>

#include <zlib.h>

namespace egsa::test {

// What zlib's inflate makes of a raw deflate stream: the data, or
// "<broken>" when the stream is not one complete stream of exactly these
// bytes.
inline std::string ZlibInflate(const std::string &stream) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return "<broken>";
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[16384];
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        status = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    const bool whole = status == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return whole ? out : "<broken>";
}

// zlib's CRC-32 of the data in one call.
inline std::uint32_t ZlibCrc32(const std::string &data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()),
              static_cast<uInt>(data.size())));
}

} // namespace egsa::test
