#pragma once
// minisign public keys and signatures, verified with libsodium (Ed25519).
//
// A public key is base64 of 42 bytes: the algorithm "Ed", an 8-byte key id and the 32-byte
// key. A signature file has four lines: an untrusted comment, base64 of 74 bytes (algorithm
// "Ed" over the data itself or "ED" over its BLAKE2b-512 hash, the key id, the 64-byte
// signature), "trusted comment: " with its text, and base64 of the 64-byte global signature
// over the signature and the trusted comment's text.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvane::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the key line alone, the text of a public key file ("untrusted comment: ..." and the
// key line), or base64 of that file's text.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// `signature` is the signature file's text, or base64 of it. Succeeds only when the key ids
// match and both the signature of the data and the global signature verify.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                                                 const MinisignPublicKey& key);

}  // namespace orvane::update
