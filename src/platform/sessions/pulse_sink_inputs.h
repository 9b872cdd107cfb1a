#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

// A sink input as the PulseAudio server reports it, before anything is checked. Properties
// that the stream lacks are its client's, where the client has them.
struct PulseSinkInput {
    std::uint32_t sink = 0;
    std::uint32_t index = 0;
    std::string application_name;   // "application.name"
    std::string process_id;         // "application.process.id", as text
    std::string process_binary;     // "application.process.binary"
    std::string process_machine_id; // "application.process.machine_id"
    bool corked = false;            // paused by its client
};

using CancelCheck = std::function<bool()>;
inline constexpr std::chrono::milliseconds kCancelCheckInterval{20};
inline constexpr const char* kQueryCancelled = "the query was cancelled";

// One listing's connection and request, as far as they have come.
class PulseSinkInputExchange;
enum class ExchangeProgress { done, waiting, cancelled };

// Asks the server for every sink input, each listing over a connection of its own, which it
// closes when the listing is done. server is a PulseAudio server address, or empty for the
// client's default (the PULSE_SERVER environment, then the user's server). A listing is
// bounded by timeout: a server that is gone, or one that does not answer, gives an error text.
// cancelled, when given, is asked at least every kCancelCheckInterval while the answer is
// awaited; once it says true the listing gives up with kQueryCancelled.
//
// A server that took the connection and never answered it is remembered: the next listing
// looks at that connection instead of waiting again, and fails at once while the server stays
// silent. When the server speaks again it is waited for as usual; when that connection ends,
// a new one is made, without waiting for it until a server has answered. Safe to call from
// several threads at once.
class PulseSinkInputLister {
public:
    PulseSinkInputLister(std::string server, std::chrono::milliseconds timeout, CancelCheck cancelled = {});
    ~PulseSinkInputLister();
    PulseSinkInputLister(const PulseSinkInputLister&) = delete;
    PulseSinkInputLister& operator=(const PulseSinkInputLister&) = delete;

    std::expected<std::vector<PulseSinkInput>, std::string> list();

private:
    // Keeps an exchange that is still unanswered for the next listing, and what its progress
    // says of the server; gives its outcome.
    std::expected<std::vector<PulseSinkInput>, std::string> settle(
        std::unique_ptr<PulseSinkInputExchange> exchange,
        const std::expected<ExchangeProgress, std::string>& progress);

    const std::string server_;
    const std::chrono::milliseconds timeout_;
    const CancelCheck cancelled_;
    std::mutex mutex_;
    std::unique_ptr<PulseSinkInputExchange> unanswered_;
    // A connect went unanswered, and no listing has been answered since.
    bool server_silent_ = false;
};

}  // namespace orvane
