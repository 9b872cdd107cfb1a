/*
 * Tests parse_minisign_public_key and verify_minisign using keys and signature files that TestKey
 * makes on the fly. A key is accepted as its whole public key file, as that file in base64, or as
 * the bare key line, and all three forms must yield the same key bytes. Empty, non-base64,
 * truncated and commented-only texts are refused. Signatures of both algorithms verify whether
 * given as plain text or in base64, and each kind of mismatch must produce its own error message.
 */
#include "lib/update/minisign.h"

#include <gtest/gtest.h>

#include "test_signing.h"

namespace orvane::update {
namespace {

using testing::base64;
using testing::bytes_of;
using testing::TestKey;

constexpr std::string_view package = "#!/bin/sh\necho installing\n";

// Throws on a parse failure, so a broken helper fails the test loudly instead of handing on an
// empty key.
MinisignPublicKey key_of(const TestKey& key) {
    auto parsed = parse_minisign_public_key(base64(key.public_file()));
    if (!parsed) throw std::runtime_error(parsed.error());
    return *parsed;
}

TEST(MinisignKey, IsReadFromItsFileItsBase64OrItsKeyLineAlone) {
    const TestKey key;
    const std::string file = key.public_file();
    // Everything after the first newline: the base64 key line together with its trailing newline.
    const std::string key_line = file.substr(file.find('\n') + 1);
    for (const std::string& text : {file, base64(file), key_line}) {
        const auto parsed = parse_minisign_public_key(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->key, key_of(key).key);
    }
}

TEST(MinisignKey, OtherTextsAreRefused) {
    const TestKey key;
    const std::string key_line = key.public_file().substr(key.public_file().find('\n') + 1);
    // Refused inputs: empty text, text that is not base64, a comment line with no key, a key line
    // cut to 40 characters, and a padded line of the wrong length.
    for (const std::string& text : {std::string(), std::string("not base64 at all"), base64("untrusted comment: x\n"),
                                    key_line.substr(0, 40), "RW" + key_line.substr(2, 50) + "==" }) {
        EXPECT_FALSE(parse_minisign_public_key(text)) << text;
    }
}

TEST(MinisignSignature, BothAlgorithmsVerifyInEitherForm) {
    const TestKey key;
    // true is the "ED" form, which signs the BLAKE2b hash; false is the "Ed" form, which signs the
    // data itself.
    for (const bool prehashed : {true, false}) {
        const std::string signature = key.signature_file(bytes_of(package), prehashed);
        EXPECT_TRUE(verify_minisign(bytes_of(package), signature, key_of(key))) << prehashed;
        EXPECT_TRUE(verify_minisign(bytes_of(package), base64(signature), key_of(key))) << prehashed;
    }
}

TEST(MinisignSignature, WhatDoesNotMatchIsRefusedWithItsReason) {
    const TestKey key;
    const TestKey other;
    const std::string good = key.signature_file(bytes_of(package), true);
    std::string forged_comment = good;
    // Changing the colon alters the trusted comment but not the global signature made over the
    // original one, so only the trusted-comment check can fail.
    forged_comment.replace(forged_comment.find("timestamp:"), 10, "timestamp!");
    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string error;
    };
    // Each case changes one thing relative to a good signature and names the exact error expected
    // for it.
    const Case cases[] = {
        {"changed package", "#!/bin/sh\necho installing!\n", good, "the update's signature does not match the package"},
        {"legacy, changed package", "#!/bin/sh\necho Installing\n", key.signature_file(bytes_of(package), false),
         "the update's signature does not match the package"},
        {"another key", std::string(package), other.signature_file(bytes_of(package), true),
         "the update was signed with another key"},
        {"changed trusted comment", std::string(package), forged_comment,
         "the update's trusted comment does not match its signature"},
        {"three lines", std::string(package), good.substr(0, good.rfind('\n', good.size() - 2)),
         "the update's signature could not be read"},
        {"not a signature", std::string(package), base64("hello"), "the update's signature could not be read"},
    };
    for (const auto& c : cases) {
        // Every case is checked against the first key, so the signature made with the other key
        // cannot match it.
        const auto verified = verify_minisign(bytes_of(c.data), c.signature, key_of(key));
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace orvane::update
