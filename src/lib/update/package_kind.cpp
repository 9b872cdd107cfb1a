/*
 * Classifies a package by comparing its first bytes with four fixed signatures, and says which of
 * those kinds run here as an installer.
 */
#include "lib/update/package_kind.h"

#include <algorithm>
#include <array>

namespace orvane::update {

namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
    // A buffer shorter than the signature, including an empty one, matches nothing.
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 4> elf_magic{0x7F, 'E', 'L', 'F'};
constexpr std::array<std::uint8_t, 2> script_magic{'#', '!'};
constexpr std::array<std::uint8_t, 4> zip_magic{'P', 'K', 0x03, 0x04};
constexpr std::array<std::uint8_t, 8> msi_magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

PackageKind package_kind(std::span<const std::uint8_t> bytes) {
    // The four signatures begin with different bytes, so at most one can match and the order of
    // the tests does not change the result.
    if (starts_with(bytes, elf_magic)) return PackageKind::elf_executable;
    if (starts_with(bytes, script_magic)) return PackageKind::script;
    if (starts_with(bytes, zip_magic)) return PackageKind::zip_archive;
    if (starts_with(bytes, msi_magic)) return PackageKind::msi_package;
    return PackageKind::unknown;
}

bool is_installer_here(PackageKind kind) {
    // Zip archives and MSI packages are recognised but not run here.
    return kind == PackageKind::elf_executable || kind == PackageKind::script;
}

}  // namespace orvane::update
