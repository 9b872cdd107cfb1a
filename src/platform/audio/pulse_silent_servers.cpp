/*
 * Remembers, for the whole process, the servers that took a connection and did not answer it,
 * keyed by the PULSE_SERVER address. connect_unless_silent runs entirely under one mutex: for a
 * server known to be silent it hands out the waiting connection once it is ready, fails at once
 * while it is still connecting, and otherwise connects anew without waiting. An unknown server is
 * waited for up to answer_time_limit; a connection still pending after that is stored and the call
 * fails with kServerSilent.
 */
#include "platform/audio/pulse_silent_servers.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace orvane::platform::audio {
namespace {

struct SilentServers {
    std::mutex mutex;
    // By server address; each entry holds the last connection that the server left unanswered.
    std::map<std::string, std::shared_ptr<PulseConnection>> unanswered;
};

// Never destroyed: a detached audio thread may still connect while the program ends.
SilentServers& silent_servers() {
    static auto* servers = new SilentServers;
    return *servers;
}

std::string server_address() {
    const char* address = std::getenv("PULSE_SERVER");
    // Unset gives an empty key, the entry for libpulse's own choice of server.
    return address ? address : "";
}

}  // namespace

std::expected<std::shared_ptr<PulseConnection>, std::string> connect_unless_silent(const std::string& application_name) {
    SilentServers& servers = silent_servers();
    std::lock_guard guard(servers.mutex);
    const std::string address = server_address();
    const auto known = servers.unanswered.find(address);
    const bool known_silent = known != servers.unanswered.end();
    if (known_silent) {
        std::shared_ptr<PulseConnection> waiting = known->second;
        MainloopLock lock(*waiting);
        if (waiting->ready()) {
            servers.unanswered.erase(known);
            return waiting;
        }
        // Neither ready nor connecting means the waiting connection failed; a new one is made
        // below.
        if (waiting->connecting()) return std::unexpected(kServerSilent);
    }

    auto started = PulseConnection::connect(application_name);
    if (!started) return std::unexpected(started.error());
    std::shared_ptr<PulseConnection> connection = *started;
    {
        MainloopLock lock(*connection);
        // A known server is not waited for again: zero only checks whether the new connection is
        // already ready.
        const auto limit = known_silent ? std::chrono::milliseconds::zero() : PulseConnection::answer_time_limit;
        if (connection->wait_until_ready(limit)) {
            // Drops the entry of the failed connection this one replaces.
            if (known_silent) servers.unanswered.erase(address);
            return connection;
        }
        // Refused or broken rather than unanswered: a plain error, and nothing is recorded.
        if (!connection->connecting()) return std::unexpected(connection->last_error());
    }
    // Still pending: it keeps waiting in the background, replacing any failed one stored before.
    servers.unanswered.insert_or_assign(address, std::move(connection));
    return std::unexpected(kServerSilent);
}

}  // namespace orvane::platform::audio
