/*
 * Builds minisign-format public key files and signature files with libsodium, so the verifier can
 * be tested without fixed key material. A TestKey generates a fresh Ed25519 key pair and a random
 * 8-byte key id. public_file writes the algorithm tag, the id and the public key as one base64
 * line. signature_file signs either the data or its 64-byte BLAKE2b hash, then signs that
 * signature together with the trusted comment. bytes_of only views the text, so the string must
 * outlive the span.
 */
#pragma once
// A minisign key made with libsodium for one test, and signature files in minisign's format.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::update::testing {

inline std::string base64(std::span<const std::uint8_t> bytes) {
    // The encoded length counts the NUL written by sodium_bin2base64: 3 bytes need 4 characters,
    // so the buffer is 5.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

inline std::string base64(std::string_view text) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class TestKey {
public:
    TestKey() {
        // sodium_init must succeed before any other libsodium call, and calling it again for a
        // second key is harmless.
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        // A random id gives two TestKeys different ids as well as different keys.
        randombytes_buf(key_id_.data(), key_id_.size());
    }

    // The text of the key's public key file.
    std::string public_file() const {
        // 2 tag bytes, 8 id bytes and a 32-byte key make 42 bytes, which encode to 56 base64
        // characters with no padding.
        std::vector<std::uint8_t> line{'E', 'd'};
        line.insert(line.end(), key_id_.begin(), key_id_.end());
        line.insert(line.end(), public_key_.begin(), public_key_.end());
        return "untrusted comment: minisign public key\n" + base64(line) + "\n";
    }

    // The text of a signature file for `data`: "ED" signs its BLAKE2b-512 hash, "Ed" the data.
    std::string signature_file(std::span<const std::uint8_t> data, bool prehashed,
                               std::string_view trusted_comment = "timestamp:1700000000") const {
        std::vector<std::uint8_t> message(data.begin(), data.end());
        if (prehashed) {
            // Resizing to 64 bytes and hashing into the buffer replaces the copy with the hash;
            // the hash reads from data, not from message, so overwriting the buffer is fine.
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
        // The signature line holds 2 tag bytes, 8 id bytes and 64 signature bytes, 74 in all.
        std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id_.begin(), key_id_.end());
        line.insert(line.end(), signature.begin(), signature.end());

        // The global signature covers the 64-byte signature followed by the bare comment text,
        // without its "trusted comment: " prefix, so changing either one breaks it.
        std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global{};
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
               std::string(trusted_comment) + "\n" + base64(global) + "\n";
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
    // Copied into the public key line and into every signature line this key makes.
    std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace orvane::update::testing
