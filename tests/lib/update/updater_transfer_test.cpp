// The updater over the real HTTPS client, against a server on 127.0.0.1: what a cancel does to
// a check and to a download under way.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "lib/temporary_folder.h"
#include "lib/update/updater.h"
#include "platform/update/tls_test_server.h"
#include "test_signing.h"

namespace orvane::update {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TlsTestServer;
using testing::base64;
using testing::bytes_of;
using testing::TestKey;
using Behaviour = TlsTestServer::Behaviour;

// Far below the client's own limits (30 s to connect, a minute of stall).
constexpr auto bound = std::chrono::seconds(10);

// A script installer padded to a size that arrives in several pieces.
const std::string package = "#!/bin/sh\necho installing\n" + std::string(256 * 1024, '#') + "\n";

// Uses the real system services, except that start_installer only records what it was given. The
// token of cancel is passed to Updater::create, so request_stop from the test thread reaches work
// the updater has under way.
class UpdaterTransferTest : public ::testing::Test {
protected:
    orvane::testing::TemporaryFolder server_folder;
    orvane::testing::TemporaryFolder downloads;  // where the updater makes its private folders
    // This member is declared after downloads, so that folder exists when TMPDIR is pointed at it.
    orvane::testing::ScopedEnvironment tmpdir{"TMPDIR", downloads.path().c_str()};
    TestKey key;
    // Every Updater made by updater_of shares this one source, so a single request_stop cancels
    // all of them.
    std::stop_source cancel;
    std::vector<std::string> started;  // the contents of the installers started
    int program_ends = 0;

    Updater updater_of(const TlsTestServer& server) {
        // The end of the program is only counted, and the real start of an installer is replaced
        // just below.
        UpdaterServices services = system_updater_services([this] { ++program_ends; });
        services.start_installer = [this](const std::string& installer, const std::string&)
            -> std::expected<void, std::string> {
            started.push_back(orvane::testing::read_bytes(installer));
            return {};
        };
        // Uses the server's own CA file as the extra CA, so the real client accepts the test
        // server's certificate.
        auto made = Updater::create({.endpoints = {server.url("/release.json")},
                                     .pubkey = base64(key.public_file()),
                                     .extra_ca_file = server.ca_file()},
                                    std::move(services), cancel.get_token());
        if (!made) throw std::runtime_error(made.error());
        return std::move(*made);
    }

    // The offer is signed, in the prehashed form, over the same package the server sends.
    AvailableUpdate offer_from(const TlsTestServer& server) const {
        return {.version = "1.0.1", .notes = "", .pub_date = "", .download_url = server.url("/package"),
                .signature = base64(key.signature_file(bytes_of(package), true))};
    }
};

TEST_F(UpdaterTransferTest, AnUncancelledDownloadIsVerifiedAndItsInstallerStarted) {
    TlsTestServer server(server_folder.path(), Behaviour::answer, package);
    bool finished = false;
    const auto installed = updater_of(server).download_and_install(offer_from(server), {}, [&] { finished = true; });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(finished);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], package);
    EXPECT_EQ(program_ends, 1);
}

// The server stalls partway through the body. The download runs on its own thread, the test waits
// until the server holds the connection and some bytes have arrived, and then it cancels.
TEST_F(UpdaterTransferTest, ADownloadCancelledMidwayLeavesNothingBehindAndStartsNothing) {
    TlsTestServer server(server_folder.path(), Behaviour::stall_midway, package);
    const Updater updater = updater_of(server);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> finished{false};
    // std::launch::async makes the download run on another thread, so this thread stays free to
    // cancel it.
    auto download = std::async(std::launch::async, [&] {
        return updater.download_and_install(
            offer_from(server), [&](std::size_t length, std::optional<std::uint64_t>) { received += length; },
            [&] { finished = true; });
    });
    ASSERT_TRUE(server.wait_until_holding(bound));
    // Waits for the first bytes, polling 200 times at 50 ms each, for at most 10 s.
    for (int tries = 0; received.load() == 0 && tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(received.load(), 0u) << "the download is under way";
    cancel.request_stop();
    ASSERT_EQ(download.wait_for(bound), std::future_status::ready);
    const auto installed = download.get();
    ASSERT_FALSE(installed);
    // A cancel must end in the transfer_cancelled error, with no finish callback, no installer
    // started, and no partial package left behind.
    EXPECT_EQ(installed.error(), platform::update::transfer_cancelled);
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(program_ends, 0);
    EXPECT_TRUE(fs::is_empty(downloads.path())) << "no part of the package is left";
}

// The server never sends any reply, so the check can only end through the cancel.
TEST_F(UpdaterTransferTest, ACheckCancelledWhileTheServerKeepsSilentSaysSo) {
    TlsTestServer server(server_folder.path(), Behaviour::never_answer, "");
    const Updater updater = updater_of(server);
    auto check = std::async(std::launch::async, [&] { return updater.check(); });
    ASSERT_TRUE(server.wait_until_holding(bound));
    cancel.request_stop();
    ASSERT_EQ(check.wait_for(bound), std::future_status::ready);
    const auto offer = check.get();
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error(), platform::update::transfer_cancelled);
}

}  // namespace
}  // namespace orvane::update
