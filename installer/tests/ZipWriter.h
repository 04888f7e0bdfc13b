/*
 * Assembles a whole archive in a string. For each item BuildZip appends the local header, name and
 * data to one string and the matching central record to a second, then joins them and closes with
 * the end record. Put16 and Put32 append in little-endian order, so the sequence of calls is
 * itself the file layout, and a field added, dropped or moved shifts everything after it. Names
 * and flags are written unchecked, which lets tests make archives that a reader must refuse.
 */
#pragma once
// A small ZIP writer for building test archives with zlib.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varn::installer::testing {

struct ZipItem {
    std::string name;  // bytes as stored
    std::string data;
    bool deflate = true;
    // Copied to both headers and nothing more: 0x800 does not convert the name to UTF-8, and 1
    // marks the entry as encrypted without encrypting it.
    uint16_t flags = 0;
    bool badCrc = false;
};

// Bits above the low 16 are dropped, so a count of 65536 would be written as 0.
inline void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

inline std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream without its header and checksum, which is the
    // form ZIP entries hold.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete
    // without a loop.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string BuildZip(const std::vector<ZipItem>& items) {
    std::string zip, central;
    for (const ZipItem& item : items) {
        const std::string packed = item.deflate ? RawDeflate(item.data) : item.data;
        // The CRC covers the unpacked data, whichever method is used.
        uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
        if (item.badCrc) crc ^= 1;
        // Must be taken before the header is appended, as the central record points back to the
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint16_t method = item.deflate ? 8 : 0;
        Put32(zip, 0x04034b50);
        Put16(zip, 20);
        Put16(zip, item.flags);
        Put16(zip, method);
        Put32(zip, 0);
        Put32(zip, crc);
        Put32(zip, static_cast<uint32_t>(packed.size()));
        Put32(zip, static_cast<uint32_t>(item.data.size()));
        Put16(zip, static_cast<uint32_t>(item.name.size()));
        Put16(zip, 0);
        zip += item.name;
        zip += packed;

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, item.flags);
        Put16(central, method);
        Put32(central, 0);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(packed.size()));
        Put32(central, static_cast<uint32_t>(item.data.size()));
        Put16(central, static_cast<uint32_t>(item.name.size()));
        // The zeros from here to the offset are the extra and comment lengths, the disk number and
        // the file attributes. They keep the fixed part at 46 bytes with only the name after it.
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += item.name;
    }
    // Must be read before the directory is appended, while the size still equals its start.
    const uint32_t centralAt = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<uint32_t>(items.size()));
    Put16(zip, static_cast<uint32_t>(items.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, centralAt);
    // The comment length is zero, so the end record is the last 22 bytes of the archive.
    Put16(zip, 0);
    return zip;
}

}  // namespace varn::installer::testing
