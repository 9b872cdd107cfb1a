/*
 * Checks where the updater's settings come from: the built-in endpoint and key by default, and the
 * ORVANE_UPDATE_ENDPOINT, ORVANE_UPDATE_PUBKEY and ORVANE_UPDATE_CA variables only when
 * updater_settings is called with true. Each ScopedEnvironment sets or clears one variable for the
 * scope of its test.
 */
#include "lib/update/updater_settings.h"

#include <gtest/gtest.h>

#include "lib/temporary_folder.h"
#include "lib/update/minisign.h"

namespace orvane::update {
namespace {

using orvane::testing::ScopedEnvironment;

TEST(UpdaterSettings, TheCompiledInEndpointAndKey) {
    // The endpoint variable is given nullptr here, so the settings below must come from the values
    // built into the program.
    const ScopedEnvironment endpoint("ORVANE_UPDATE_ENDPOINT", nullptr);
    const auto settings = updater_settings(false);
    ASSERT_EQ(settings.endpoints.size(), 1u);
    EXPECT_TRUE(settings.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(settings.endpoints[0].ends_with("/updates/orvane-desktop.json"));
    // The built-in key must be exactly 152 characters long, and parse_minisign_public_key must
    // also accept it.
    EXPECT_EQ(settings.pubkey.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key(settings.pubkey));
    EXPECT_FALSE(settings.extra_ca_file);
}

TEST(UpdaterSettings, TheEnvironmentCountsOnlyUnderAutomation) {
    const ScopedEnvironment endpoint("ORVANE_UPDATE_ENDPOINT", "https://127.0.0.1:4443/m.json");
    const ScopedEnvironment pubkey("ORVANE_UPDATE_PUBKEY", "test key");
    const ScopedEnvironment ca("ORVANE_UPDATE_CA", "/tmp/ca.pem");
    const auto normal = updater_settings(false);
    EXPECT_NE(normal.endpoints[0], "https://127.0.0.1:4443/m.json");
    EXPECT_NE(normal.pubkey, "test key");
    EXPECT_FALSE(normal.extra_ca_file);

    const auto automated = updater_settings(true);
    EXPECT_EQ(automated.endpoints, std::vector<std::string>{"https://127.0.0.1:4443/m.json"});
    EXPECT_EQ(automated.pubkey, "test key");
    EXPECT_EQ(automated.extra_ca_file, "/tmp/ca.pem");
}

// An empty variable counts as unset, even under automation: the result equals the built-in values
// and no CA file is added.
TEST(UpdaterSettings, EmptyVariablesChangeNothing) {
    const ScopedEnvironment endpoint("ORVANE_UPDATE_ENDPOINT", "");
    const ScopedEnvironment pubkey("ORVANE_UPDATE_PUBKEY", "");
    const ScopedEnvironment ca("ORVANE_UPDATE_CA", "");
    const auto automated = updater_settings(true);
    EXPECT_EQ(automated.endpoints, updater_settings(false).endpoints);
    EXPECT_EQ(automated.pubkey, updater_settings(false).pubkey);
    EXPECT_FALSE(automated.extra_ca_file);
}

}  // namespace
}  // namespace orvane::update
