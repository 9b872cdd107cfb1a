#pragma once
// An HTTPS server on 127.0.0.1 for tests of transfers, on a thread of its own: a certificate
// for 127.0.0.1 made at start (trusted through ca_file()), one connection served at a time,
// every request answered as `behaviour` says. A connection it holds open is let go when the
// server goes away, or after a minute.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <openssl/ssl.h>

namespace orvane::testing {

class TlsTestServer {
public:
    enum class Behaviour {
        answer,           // 200 with the whole body
        stall_midway,     // 200 announcing the whole body, its first half, then nothing
        never_answer,     // takes the connection and never says a word, not even to TLS
    };

    // `folder` receives the certificate file.
    TlsTestServer(const std::filesystem::path& folder, Behaviour behaviour, std::string body);
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;
    ~TlsTestServer();

    std::string url(std::string_view path) const;
    // The PEM file of the server's certificate, to trust in the client.
    const std::string& ca_file() const { return ca_file_; }

    // Waits up to `limit` until a connection is held open without an end (never_answer: taken;
    // stall_midway: half of the body sent). False when none came.
    bool wait_until_holding(std::chrono::milliseconds limit);

private:
    void serve();
    void serve_connection(int connection);
    void answer_over_tls(int connection);
    void hold_until_stopped();

    Behaviour behaviour_;
    std::string body_;
    std::string ca_file_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    unsigned short port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool holding_ = false;
    std::thread thread_;
};

}  // namespace orvane::testing
