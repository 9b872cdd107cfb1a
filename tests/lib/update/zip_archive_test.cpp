/*
 * Tests how a package's kind is told from its leading bytes, which kinds are started here, how
 * read_zip lists and refuses archives, and which entry names is_safe_entry_name accepts. Archives
 * come from ZipBuilder, so every field in them is known.
 */
#include "lib/update/zip_archive.h"

#include <gtest/gtest.h>

#include "lib/update/package_kind.h"
#include "zip_builder.h"

namespace orvane::update {
namespace {

using testing::ZipBuilder;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A prefix too short for its full marker, such as "#" or the first three bytes of ELF, counts as
// unknown, and so does an empty buffer. Zip archives and MSI packages are recognised, but neither
// is started directly.
TEST(PackageKind, IsToldByTheFirstBytes) {
    const std::pair<std::vector<std::uint8_t>, PackageKind> cases[] = {
        {bytes("\x7F" "ELF\x02\x01\x01"), PackageKind::elf_executable},
        {bytes("#!/bin/sh\n"), PackageKind::script},
        {bytes("PK\x03\x04rest"), PackageKind::zip_archive},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}, PackageKind::msi_package},
        {bytes("MZ\x90\x00"), PackageKind::unknown},
        {bytes("#"), PackageKind::unknown},
        {bytes("\x7F" "EL"), PackageKind::unknown},
        {{}, PackageKind::unknown},
    };
    for (const auto& [data, kind] : cases) EXPECT_EQ(package_kind(data), kind);
    EXPECT_TRUE(is_installer_here(PackageKind::elf_executable));
    EXPECT_TRUE(is_installer_here(PackageKind::script));
    EXPECT_FALSE(is_installer_here(PackageKind::msi_package));
    EXPECT_FALSE(is_installer_here(PackageKind::zip_archive));
}

// The folder entry is dropped and the other entries keep their order in the archive's directory.
// The link stays in the list, marked with is_link.
TEST(ZipArchive, FilesComeInDirectoryOrderWithoutFoldersAndLinksAreMarked) {
    const auto archive = ZipBuilder::build({{"docs/", "", S_IFDIR | 0755},
                                            {"docs/README.txt", "read me"},
                                            {"bin/install.sh", "#!/bin/sh\n", S_IFREG | 0755},
                                            {"latest", "bin/install.sh", S_IFLNK | 0777}});
    // The limit is 1 << 20, which is 1048576 bytes and far above this content.
    const auto files = read_zip(archive, 1 << 20);
    ASSERT_TRUE(files) << files.error();
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].name, "docs/README.txt");
    EXPECT_EQ((*files)[0].data, bytes("read me"));
    EXPECT_EQ((*files)[1].name, "bin/install.sh");
    EXPECT_FALSE((*files)[1].is_link);
    EXPECT_TRUE((*files)[2].is_link);
}

TEST(ZipArchive, BrokenOrOversizedArchivesAreRefused) {
    const auto good = ZipBuilder::build({{"a", "0123456789"}});
    auto truncated = good;
    // Cutting 10 bytes removes the end record's directory size, directory offset and comment
    // length.
    truncated.resize(good.size() - 10);
    auto wrong_offset = good;
    // The last 6 bytes are the 4-byte directory offset followed by the 2-byte comment length.
    // Flipping 0x40 in the offset's lowest byte moves it by 64 bytes.
    wrong_offset[wrong_offset.size() - 6] ^= 0x40;
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{}, "the update archive could not be read"},
        {bytes("PK\x03\x04 but nothing else"), "the update archive could not be read"},
        {truncated, "the update archive could not be read"},
        {wrong_offset, "the update archive could not be read"},
        {ZipBuilder::build({{"a", "0123456789", S_IFREG | 0644, true}}), "the update archive could not be read"},
    };
    for (const auto& [archive, error] : cases) {
        const auto files = read_zip(archive, 1 << 20);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), error);
    }
    // Each entry holds 10 bytes and the two together hold 20, which is above the limit of 15.
    const auto too_large = read_zip(ZipBuilder::build({{"a", "0123456789"}, {"b", "0123456789"}}), 15);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), "the update archive is too large");
}

TEST(ZipArchive, OnlyPlainRelativeNamesAreSafe) {
    for (const char* name : {"install.sh", "bin/install.sh", "a/b/c", ".hidden", "a..b"}) {
        EXPECT_TRUE(is_safe_entry_name(name)) << name;
    }
    // Refused names: an empty name, an absolute path, one that climbs up, an empty, "." or ".."
    // part, a backslash, and a trailing slash. An embedded NUL is refused as well.
    for (const char* name : {"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", "a\\b", "a/"}) {
        EXPECT_FALSE(is_safe_entry_name(name)) << name;
    }
    EXPECT_FALSE(is_safe_entry_name(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace orvane::update
