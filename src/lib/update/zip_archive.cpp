/*
 * Reads zip archives held in memory. read_zip finds the end-of-central-directory record by
 * searching backward, then walks the central directory entry by entry. For each file entry,
 * compressed_data goes through its local header to find the bytes, and entry_data stores or
 * inflates them and checks the CRC-32. Fields reads every little-endian value with a bounds check,
 * so a truncated or malformed archive turns into a failed read rather than a read past the end.
 */
#include "lib/update/zip_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

namespace orvane::update {

namespace {

// The signatures of the end-of-central-directory, central directory and local header records of
// the ZIP format, with the fixed sizes of those records below.
constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_of_directory_size = 22;
constexpr std::size_t directory_entry_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t flag_encrypted = 0x0001;
// A value of 3 in the high byte of "version made by" means the entry's external attributes carry a
// Unix mode.
constexpr std::uint16_t made_on_unix = 3;

const std::string unreadable = "the update archive could not be read";

// Little-endian fields at fixed offsets of a byte span; reads past the end fail.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (at + 2 > bytes_.size()) return std::nullopt;
        // The byte at `at` is the low byte, so {0x50, 0x4b} reads as 0x4b50.
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        const auto low = u16(at);
        const auto high = u16(at + 2);
        if (!low || !high) return std::nullopt;
        return static_cast<std::uint32_t>(*low) | static_cast<std::uint32_t>(*high) << 16;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

struct DirectoryEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_header_offset = 0;
    bool is_link = false;
    std::size_t record_size = 0;
};

std::optional<std::size_t> find_end_of_directory(std::span<const std::uint8_t> archive) {
    if (archive.size() < end_of_directory_size) return std::nullopt;
    // The record may be followed by a comment of up to 65535 bytes, so the search goes no further
    // back than that.
    const std::size_t lowest = archive.size() > 0xFFFF + end_of_directory_size
                                   ? archive.size() - 0xFFFF - end_of_directory_size
                                   : 0;
    const Fields fields(archive);
    // The post-decrement makes the first offset checked size - 22, the last place where the record
    // fits, and the search runs down to lowest inclusive. For a 100-byte archive it checks 78 down
    // to 0.
    for (std::size_t at = archive.size() - end_of_directory_size + 1; at-- > lowest;) {
        if (fields.u32(at) == end_of_directory_signature) return at;
    }
    return std::nullopt;
}

std::optional<DirectoryEntry> read_directory_entry(std::span<const std::uint8_t> archive, std::size_t at) {
    const Fields fields(archive);
    if (fields.u32(at) != directory_entry_signature) return std::nullopt;
    const auto made_by = fields.u16(at + 4);
    const auto name_length = fields.u16(at + 28);
    const auto extra_length = fields.u16(at + 30);
    const auto comment_length = fields.u16(at + 32);
    const auto external = fields.u32(at + 38);
    DirectoryEntry entry;
    const auto flags = fields.u16(at + 8);
    const auto method = fields.u16(at + 10);
    const auto crc = fields.u32(at + 16);
    const auto compressed = fields.u32(at + 20);
    const auto size = fields.u32(at + 24);
    const auto offset = fields.u32(at + 42);
    // Any field past the archive's end rejects the whole entry.
    if (!made_by || !name_length || !extra_length || !comment_length || !external || !flags || !method || !crc ||
        !compressed || !size || !offset) {
        return std::nullopt;
    }
    const std::size_t name_at = at + directory_entry_size;
    if (name_at + *name_length > archive.size()) return std::nullopt;
    entry.name.assign(reinterpret_cast<const char*>(archive.data() + name_at), *name_length);
    entry.flags = *flags;
    entry.method = *method;
    entry.crc = *crc;
    entry.compressed_size = *compressed;
    entry.size = *size;
    entry.local_header_offset = *offset;
    // For Unix-made entries, the upper 16 bits of the external attributes hold the file mode,
    // where S_ISLNK detects a symbolic link.
    entry.is_link = (*made_by >> 8) == made_on_unix && S_ISLNK(*external >> 16);
    // The step from this record to the next one in the central directory.
    entry.record_size = directory_entry_size + *name_length + *extra_length + *comment_length;
    return entry;
}

std::optional<std::span<const std::uint8_t>> compressed_data(std::span<const std::uint8_t> archive,
                                                            const DirectoryEntry& entry) {
    const Fields fields(archive);
    const std::size_t at = entry.local_header_offset;
    if (fields.u32(at) != local_header_signature) return std::nullopt;
    // The local header's name and extra lengths can differ from the central directory's, so the
    // data offset is worked out from the local header itself.
    const auto name_length = fields.u16(at + 26);
    const auto extra_length = fields.u16(at + 28);
    if (!name_length || !extra_length) return std::nullopt;
    const std::size_t start = at + local_header_size + *name_length + *extra_length;
    // Comparing against size - start avoids adding compressed_size to start.
    if (start > archive.size() || archive.size() - start < entry.compressed_size) return std::nullopt;
    return archive.subspan(start, entry.compressed_size);
}

std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> input, std::uint32_t size) {
    std::vector<std::uint8_t> output(size);
    z_stream stream{};
    // A negative window size tells zlib that the input is raw deflate data without a zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&stream, Z_FINISH);
    // The output buffer is exactly the declared size and inflate is called once with Z_FINISH.
    // Data that needs more room, or that ends short of `size`, does not count as complete.
    const bool complete = result == Z_STREAM_END && stream.total_out == size;
    // inflateEnd runs on every path after a successful init, whatever the outcome.
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return output;
}

std::optional<std::vector<std::uint8_t>> entry_data(std::span<const std::uint8_t> archive, const DirectoryEntry& entry) {
    const auto input = compressed_data(archive, entry);
    if (!input) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> data;
    // A stored entry must have equal compressed and unpacked sizes. Any other method leaves data
    // empty and fails.
    if (entry.method == method_stored && entry.compressed_size == entry.size) {
        data.emplace(input->begin(), input->end());
    } else if (entry.method == method_deflated) {
        data = inflate_raw(*input, entry.size);
    }
    if (!data) return std::nullopt;
    // The CRC is taken over the unpacked bytes, so a mismatch after a stored copy or an inflate
    // rejects the entry.
    const auto crc = crc32(0L, data->data(), static_cast<uInt>(data->size()));
    if (crc != entry.crc) return std::nullopt;
    return data;
}

}  // namespace

std::expected<std::vector<ZipFile>, std::string> read_zip(std::span<const std::uint8_t> archive,
                                                          std::uint64_t max_total_bytes) {
    const auto end = find_end_of_directory(archive);
    if (!end) return std::unexpected(unreadable);
    const Fields fields(archive);
    // Total entry count at offset 10 and central directory offset at offset 16 of the end record.
    const auto count = fields.u16(*end + 10);
    const auto directory_offset = fields.u32(*end + 16);
    if (!count || !directory_offset || *count == 0xFFFF || *directory_offset == 0xFFFFFFFF) {
        return std::unexpected(unreadable);  // ZIP64
    }
    std::vector<ZipFile> files;
    std::uint64_t total = 0;
    std::size_t at = *directory_offset;
    for (std::uint16_t i = 0; i < *count; ++i) {
        const auto entry = read_directory_entry(archive, at);
        if (!entry || (entry->flags & flag_encrypted) != 0) return std::unexpected(unreadable);
        // The position moves on before the folder check, so folder entries are stepped over and
        // not read.
        at += entry->record_size;
        if (entry->name.ends_with('/')) continue;  // a folder
        // The declared sizes are added up and checked before any entry is unpacked, so the limit
        // stops an oversized archive before its memory is allocated.
        total += entry->size;
        if (total > max_total_bytes) return std::unexpected("the update archive is too large");
        auto data = entry_data(archive, *entry);
        if (!data) return std::unexpected(unreadable);
        files.push_back(ZipFile{entry->name, std::move(*data), entry->is_link});
    }
    return files;
}

bool is_safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // The split on '/' includes the final part. A trailing '/' yields an empty last part, so "a/"
    // fails, as does "a//b". "bin/run" passes.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace orvane::update
