/*
 * Builds zip images in memory, in one pass. build() calls add() for each entry, which appends the
 * local header and data to bytes_ and writes a central directory record into a separate buffer,
 * noting where the local header starts. build() then appends that directory and an end record that
 * points at it. Every number is written little-endian by u16 and u32. Entries are stored without
 * compression, so both sizes equal the data length, and the Unix mode goes only into the directory
 * record.
 */
#pragma once
// Zip archives built in memory for tests: stored (uncompressed) entries, each with a Unix mode.

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::update::testing {

// The mode defaults to a regular file with 0644. Setting wrong_crc stores a CRC that does not
// match the data.
struct ZipEntrySpec {
    std::string name;
    std::string data;
    std::uint32_t unix_mode = S_IFREG | 0644;
    bool wrong_crc = false;
};

class ZipBuilder {
public:
    static std::vector<std::uint8_t> build(const std::vector<ZipEntrySpec>& entries) {
        ZipBuilder zip;
        std::vector<std::uint8_t> directory;
        for (const auto& entry : entries) zip.add(entry, directory);
        // The directory starts where the last local entry ends. Every offset is narrowed to 32
        // bits and every count to 16 bits.
        const auto directory_offset = static_cast<std::uint32_t>(zip.bytes_.size());
        zip.bytes_.insert(zip.bytes_.end(), directory.begin(), directory.end());
        zip.u32(zip.bytes_, 0x06054b50);
        zip.u16(zip.bytes_, 0);
        zip.u16(zip.bytes_, 0);
        // The entry count is written twice: once for this disk and once as the total.
        zip.u16(zip.bytes_, static_cast<std::uint16_t>(entries.size()));
        zip.u16(zip.bytes_, static_cast<std::uint16_t>(entries.size()));
        zip.u32(zip.bytes_, static_cast<std::uint32_t>(directory.size()));
        zip.u32(zip.bytes_, directory_offset);
        zip.u16(zip.bytes_, 0);
        return zip.bytes_;
    }

private:
    // The low byte comes first, so 0x0304 is written as the bytes 04 03.
    static void u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    static void u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
        u16(out, static_cast<std::uint16_t>(value));
        u16(out, static_cast<std::uint16_t>(value >> 16));
    }

    void add(const ZipEntrySpec& entry, std::vector<std::uint8_t>& directory) {
        const auto offset = static_cast<std::uint32_t>(bytes_.size());
        auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        // Flipping the lowest bit is enough to make a reader that checks the CRC refuse the entry.
        if (entry.wrong_crc) crc ^= 1;
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        const auto name_length = static_cast<std::uint16_t>(entry.name.size());
        u32(bytes_, 0x04034b50);
        for (const std::uint16_t field : {std::uint16_t{20}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0},
                                          std::uint16_t{0}}) {
            u16(bytes_, field);  // version, flags, method (stored), time, date
        }
        u32(bytes_, crc);
        // The compressed and uncompressed sizes are equal because the data is stored without
        // compression.
        u32(bytes_, size);
        u32(bytes_, size);
        u16(bytes_, name_length);
        // The local header has no extra field.
        u16(bytes_, 0);
        bytes_.insert(bytes_.end(), entry.name.begin(), entry.name.end());
        bytes_.insert(bytes_.end(), entry.data.begin(), entry.data.end());

        u32(directory, 0x02014b50);
        u16(directory, 3 << 8 | 20);  // made on Unix
        for (const std::uint16_t field : {std::uint16_t{20}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0},
                                          std::uint16_t{0}}) {
            u16(directory, field);
        }
        u32(directory, crc);
        u32(directory, size);
        u32(directory, size);
        u16(directory, name_length);
        for (int i = 0; i < 4; ++i) u16(directory, 0);  // extra, comment, disk, internal attributes
        // The Unix mode takes the upper 16 bits of the external attributes. For example, S_IFREG |
        // 0644 is 0x81A4, which is written as 0x81A40000.
        u32(directory, entry.unix_mode << 16);
        // This points the directory record back at its entry's local header.
        u32(directory, offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace orvane::update::testing
