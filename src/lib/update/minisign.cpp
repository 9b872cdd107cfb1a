/*
 * Verifies minisign signatures over update packages with libsodium's Ed25519. Keys and signature
 * files may come as text or as base64 of that text; file_text reduces both to text, and lines_of
 * splits it into lines. parse_minisign_public_key takes the key id and key from the key line.
 * verify_minisign checks the key id first, then the signature over the data or its BLAKE2b-512
 * hash, then the global signature over that signature and the trusted comment.
 */
#include "lib/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::update {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// 2 algorithm bytes, an 8-byte key id and a 32-byte key: 42 bytes.
constexpr std::size_t key_bytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// 2 algorithm bytes, an 8-byte key id and a 64-byte signature: 74 bytes.
constexpr std::size_t signature_line_bytes = 2 + 8 + crypto_sign_BYTES;

void initialise_sodium_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // If sodium_init fails, the exception leaves the flag unset, so a later call tries again.
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    text = trimmed(text);
    // Room for 3 bytes per 4 characters plus 3 spare: 56 characters give 45, enough for a 42-byte
    // key.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The file's own text: `text` itself when it already reads as one, else what its base64 holds
// when that reads as one, else `text` unchanged.
std::string file_text(std::string_view text) {
    text = trimmed(text);
    // Already text, so it is returned trimmed without trying base64.
    if (text.starts_with(untrusted_prefix)) return std::string(text);
    if (const auto decoded = decode_base64(text)) {
        const std::string_view inner(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        if (trimmed(inner).starts_with(untrusted_prefix)) return std::string(trimmed(inner));
    }
    return std::string(text);
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A final line break leaves nothing after it, so no empty last line is added; a blank line
        // in the middle stays as an empty entry.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// bytes must hold at least 2 bytes; both callers check the size first.
bool has_algorithm(std::span<const std::uint8_t> bytes, char first, char second) {
    return bytes[0] == static_cast<std::uint8_t>(first) && bytes[1] == static_cast<std::uint8_t>(second);
}

bool signature_verifies(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                        const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

std::array<std::uint8_t, crypto_generichash_BYTES_MAX> blake2b_512(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    return hash;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    const std::string file = file_text(text);
    const auto lines = lines_of(file);
    // The first line is skipped only when it is the untrusted comment, so a bare key line works
    // too.
    const std::size_t key_line = !lines.empty() && lines[0].starts_with(untrusted_prefix) ? 1 : 0;
    const auto bytes = key_line < lines.size() ? decode_base64(lines[key_line]) : std::nullopt;
    if (!bytes || bytes->size() != key_bytes || !has_algorithm(*bytes, 'E', 'd')) {
        return std::unexpected("the update's public key could not be read");
    }
    MinisignPublicKey key;
    // Bytes 2 to 9 hold the key id and bytes 10 to 41 the key.
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                                                 const MinisignPublicKey& key) {
    initialise_sodium_once();
    const std::string file = file_text(signature);
    const auto lines = lines_of(file);
    const auto unreadable = std::unexpected(std::string("the update's signature could not be read"));
    // Any lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return unreadable;
    }
    const auto signature_line = decode_base64(lines[1]);
    const auto global_signature = decode_base64(lines[3]);
    if (!signature_line || signature_line->size() != signature_line_bytes || !global_signature ||
        global_signature->size() != crypto_sign_BYTES) {
        return unreadable;
    }
    const bool prehashed = has_algorithm(*signature_line, 'E', 'D');
    // Ed (lower-case d) is a plain signature and ED a prehashed one; any other pair is unreadable.
    if (!prehashed && !has_algorithm(*signature_line, 'E', 'd')) return unreadable;
    // The key id is compared before any signature check, which gives a separate message when
    // another key signed the package.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature_line->begin() + 2)) {
        return std::unexpected("the update was signed with another key");
    }
    const std::span<const std::uint8_t> package_signature(signature_line->data() + 10, crypto_sign_BYTES);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    std::span<const std::uint8_t> message = data;
    // A prehashed signature covers the 64-byte BLAKE2b-512 hash, so the hash takes the data's
    // place as the message.
    if (prehashed) {
        hash = blake2b_512(data);
        message = hash;
    }
    if (!signature_verifies(package_signature, message, key)) {
        return std::unexpected("the update's signature does not match the package");
    }
    const std::string_view comment = lines[2].substr(trusted_prefix.size());
    // The global signature's message is the 64 package-signature bytes followed by the trusted
    // comment's text after its prefix.
    std::vector<std::uint8_t> signed_comment(package_signature.begin(), package_signature.end());
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    // Checked only after the package signature verifies, so a package mismatch gets the package
    // message rather than this one.
    if (!signature_verifies(*global_signature, signed_comment, key)) {
        return std::unexpected("the update's trusted comment does not match its signature");
    }
    return {};
}

}  // namespace orvane::update
