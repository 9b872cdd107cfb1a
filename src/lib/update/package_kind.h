#pragma once
// What a downloaded update package is, told by its first bytes.

#include <cstdint>
#include <span>

namespace orvane::update {

enum class PackageKind {
    elf_executable,  // "\x7F" "ELF"
    script,          // "#!"
    zip_archive,     // "PK\x03\x04"
    msi_package,     // the compound-file signature D0 CF 11 E0 A1 B1 1A E1
    unknown,
};

PackageKind package_kind(std::span<const std::uint8_t> bytes);

// True for the kinds that run here as an installer: ELF executables and scripts.
bool is_installer_here(PackageKind kind);

}  // namespace orvane::update
