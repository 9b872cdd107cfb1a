#include "platform/update/https_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "lib/temporary_folder.h"
#include "platform/update/tls_test_server.h"

namespace orvane::platform::update {
namespace {

using orvane::testing::TlsTestServer;
using Behaviour = TlsTestServer::Behaviour;

// Far below the client's own limits (30 s to connect, a minute of stall): a transfer that is
// not given up on request ends only after those.
constexpr auto bound = std::chrono::seconds(10);

const std::string package(64 * 1024, 'p');

HttpsRequest request_to(const TlsTestServer& server, std::stop_token cancel) {
    return {.url = server.url("/package"),
            .accept = "application/octet-stream",
            .user_agent = "ORVANE test",
            .extra_ca_file = server.ca_file(),
            .max_body_bytes = package.size(),
            .cancel = std::move(cancel)};
}

class HttpsClientTest : public ::testing::Test {
protected:
    orvane::testing::TemporaryFolder temporary;
    std::atomic<std::size_t> received{0};

    // https_get on a thread of its own.
    std::future<std::expected<HttpsResponse, std::string>> start(HttpsRequest request) {
        return std::async(std::launch::async, [this, request = std::move(request)] {
            return https_get(request, [this](std::size_t length, std::optional<std::uint64_t>) { received += length; });
        });
    }
};

TEST_F(HttpsClientTest, ATransferNotCancelledGetsTheWholeBody) {
    std::stop_source never_requested;
    const std::pair<const char*, std::stop_token> cases[] = {
        {"no cancel token", std::stop_token()},
        {"a cancel token never requested", never_requested.get_token()},
    };
    TlsTestServer server(temporary.path(), Behaviour::answer, package);
    for (const auto& [name, token] : cases) {
        received = 0;
        auto transfer = start(request_to(server, token));
        ASSERT_EQ(transfer.wait_for(bound), std::future_status::ready) << name;
        const auto response = transfer.get();
        ASSERT_TRUE(response) << name << ": " << response.error();
        EXPECT_EQ(response->status, 200) << name;
        EXPECT_EQ(response->body, package) << name;
        EXPECT_EQ(received.load(), package.size()) << name;
    }
}

TEST_F(HttpsClientTest, ACancelledTransferEndsAtOnceWhereverItIs) {
    struct Case {
        const char* name;
        Behaviour server;
        bool midway;  // part of the body has arrived when the cancel comes
    };
    const Case cases[] = {
        {"the server took the connection and keeps silent", Behaviour::never_answer, false},
        {"the body stalled halfway", Behaviour::stall_midway, true},
    };
    for (const auto& c : cases) {
        received = 0;
        TlsTestServer server(temporary.path(), c.server, package);
        std::stop_source cancel;
        auto transfer = start(request_to(server, cancel.get_token()));
        ASSERT_TRUE(server.wait_until_holding(bound)) << c.name;
        if (c.midway) {
            for (int tries = 0; received.load() == 0 && tries < 200; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_GT(received.load(), 0u) << c.name;
        }
        cancel.request_stop();
        ASSERT_EQ(transfer.wait_for(bound), std::future_status::ready) << c.name;
        const auto response = transfer.get();
        ASSERT_FALSE(response) << c.name;
        EXPECT_EQ(response.error(), transfer_cancelled) << c.name;
    }
}

// The stall limit is the request's: a body that stops halfway fails once it has moved nothing
// for that long, in libcurl's own words, which name the limit.
TEST_F(HttpsClientTest, AStalledTransferFailsAfterTheRequestsStallLimit) {
    TlsTestServer server(temporary.path(), Behaviour::stall_midway, package);
    HttpsRequest request = request_to(server, std::stop_token());
    request.stall_limit = std::chrono::seconds(1);
    auto transfer = start(std::move(request));
    // Far more than the limit, and less than the default limit of a minute.
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(45)), std::future_status::ready);
    const auto response = transfer.get();
    EXPECT_GT(received.load(), 0u);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
}

TEST_F(HttpsClientTest, ATransferCancelledBeforeItStartsNeverConnects) {
    TlsTestServer server(temporary.path(), Behaviour::never_answer, package);
    std::stop_source cancel;
    cancel.request_stop();
    const auto response = https_get(request_to(server, cancel.get_token()));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), transfer_cancelled);
    EXPECT_FALSE(server.wait_until_holding(std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace orvane::platform::update
