#pragma once
// One HTTPS GET over libcurl: HTTPS only (an http:// address, or a redirect to one, is
// refused), the server's certificate and name verified against the system's CA store and,
// when given, one more PEM file. Proxies come from the usual environment variables. A transfer
// can be cancelled from another thread; it then ends at once, its connection dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvane::platform::update {

struct HttpsRequest {
    std::string url;
    std::string accept;      // the Accept header
    std::string user_agent;
    // A PEM file of certificates trusted besides the system's store.
    std::optional<std::string> extra_ca_file;
    std::chrono::seconds connect_timeout{30};
    // The transfer is given up when it moves less than one byte a second for this long.
    std::chrono::seconds stall_limit{60};
    // A body longer than this is refused.
    std::size_t max_body_bytes = std::size_t{1} << 20;
    // Once a stop is requested the transfer is given up, at whatever stage it is, and
    // https_get fails with transfer_cancelled. A token without a source never cancels.
    std::stop_token cancel;
};

// The failure of a transfer given up because its request's `cancel` was requested.
inline constexpr std::string_view transfer_cancelled = "the transfer was cancelled";

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// Told of every received piece of the body: its length and, when the server announced it,
// the whole body's length.
using ChunkObserver = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

// Any thread. The response whatever its status, or libcurl's own description of the failure
// (refused protocol, certificate problem, time-out, ...), or transfer_cancelled.
std::expected<HttpsResponse, std::string> https_get(const HttpsRequest& request, const ChunkObserver& on_chunk = {});

}  // namespace orvane::platform::update
