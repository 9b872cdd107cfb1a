#include "platform/update/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace orvane::testing {

namespace {

// serve gives up after two minutes even if the server is never destroyed.
constexpr auto server_lifetime = std::chrono::minutes(2);
// A held connection is let go after one minute even when no stop comes.
constexpr auto held_at_most = std::chrono::minutes(1);
// The poll timeout lets serve check stopping_ at least every 50 ms while no client connects.
constexpr int accept_wait_ms = 50;
// Applied only to connections that are answered, so a client that stops reading or sending blocks
// a read or write for at most five seconds.
constexpr timeval socket_time_limit{.tv_sec = 5, .tv_usec = 0};
constexpr std::size_t max_request_head = 16 * 1024;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Throws std::runtime_error prefixed "test server: "; a throw from the constructor reaches the
// test before the thread starts.
void require(bool done, const char* what) {
    if (!done) throw std::runtime_error(std::string("test server: ") + what);
}

// Issuer and subject are both the certificate itself, as it is self-signed; X509_add_ext stores a
// copy, so the local extension is freed.
void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for 127.0.0.1 signed by its own key: its own CA.
std::unique_ptr<X509, CertificateFree> self_signed_certificate(EVP_PKEY* key) {
    std::unique_ptr<X509, CertificateFree> owned(X509_new());
    X509* certificate = owned.get();
    require(certificate != nullptr, "certificate");
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from one minute ago to one hour from now, so a clock slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    require(X509_sign(certificate, key, EVP_sha256()) != 0, "signing the certificate");
    return owned;
}

void write_pem(const std::string& path, X509* certificate) {
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "w"));
    require(file != nullptr && PEM_write_X509(file.get(), certificate) == 1, "writing the certificate");
}

// The caller owns the returned context; the key and certificate are freed on return because the
// context holds its own references to them.
SSL_CTX* tls_context(const std::string& ca_file) {
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const auto certificate = self_signed_certificate(key.get());
    write_pem(ca_file, certificate.get());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    require(context != nullptr && SSL_CTX_use_certificate(context, certificate.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context, key.get()) == 1,
            "TLS context");
    return context;
}

// A socket listening on 127.0.0.1 at a port the system chose.
int loopback_listener(unsigned short& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0 so the system picks one, and getsockname reads back the chosen port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener, 8) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "listening on 127.0.0.1");
    port = ntohs(address.sin_port);
    return listener;
}

// Reads until the blank line that ends the request head and ignores any body; false on a failed or
// closed read, or when 16 KiB have arrived without it.
bool read_request_head(SSL* tls) {
    std::string head;
    char buffer[1024];
    // The limit is checked before each read, so the head may run up to 1023 bytes past 16 KiB.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < max_request_head) {
        const int got = SSL_read(tls, buffer, sizeof buffer);
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head.find("\r\n\r\n") != std::string::npos;
}

// Drops what each SSL_write sent until nothing remains; any non-positive result, from an error, a
// closed peer or a timeout, gives false.
bool write_all(SSL* tls, std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = SSL_write(tls, bytes.data(), static_cast<int>(bytes.size()));
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

TlsTestServer::TlsTestServer(const std::filesystem::path& folder, Behaviour behaviour, std::string body)
    : behaviour_(behaviour), body_(std::move(body)), ca_file_((folder / "server-ca.pem").string()) {
    // Ignored for the whole process, and it stays ignored after the server is gone.
    std::signal(SIGPIPE, SIG_IGN);  // a client that has gone is a failed write, not the test's end
    tls_ = tls_context(ca_file_);
    listener_ = loopback_listener(port_);
    // Started last, because serve reads tls_, listener_ and behaviour_.
    thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    {
        // Set under the mutex so that a hold waiting on changed_ sees it when woken.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread must finish before the listener and the context it uses are released.
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(tls_);
}

std::string TlsTestServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool TlsTestServer::wait_until_holding(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // holding_ is never cleared, so once any connection has been held, later calls return true at
    // once.
    return changed_.wait_for(lock, limit, [this] { return holding_; });
}

void TlsTestServer::serve() {
    const auto end = std::chrono::steady_clock::now() + server_lifetime;
    while (std::chrono::steady_clock::now() < end) {
        {
            const std::lock_guard lock(mutex_);
            // Checked only between connections; during a hold, the stop is noticed by
            // hold_until_stopped's wait.
            if (stopping_) return;
        }
        pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
        // A timeout and a poll error both just loop again.
        if (::poll(&waiting, 1, accept_wait_ms) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // The next connection is accepted only after this one has been served and closed.
        serve_connection(connection);
        ::close(connection);
    }
}

void TlsTestServer::serve_connection(int connection) {
    // Skips even the TLS handshake, so the client waits in it.
    if (behaviour_ == Behaviour::never_answer) {
        hold_until_stopped();
        return;
    }
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &socket_time_limit, sizeof socket_time_limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &socket_time_limit, sizeof socket_time_limit);
    answer_over_tls(connection);
}

void TlsTestServer::answer_over_tls(int connection) {
    SSL* tls = SSL_new(tls_);
    SSL_set_fd(tls, connection);
    // A failed handshake or an incomplete head frees the session without any reply.
    if (SSL_accept(tls) == 1 && read_request_head(tls)) {
        const bool stall = behaviour_ == Behaviour::stall_midway;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        // The stall sends the first half rounded down: a 65536-byte body sends 32768 bytes while
        // Content-Length announces 65536.
        const std::string_view sent = std::string_view(body_).substr(0, stall ? body_.size() / 2 : body_.size());
        if (write_all(tls, head) && write_all(tls, sent)) {
            if (stall) {
                hold_until_stopped();
            } else {
                // close_notify is sent only after a full answer; a stalled connection never gets
                // one.
                SSL_shutdown(tls);
            }
        }
    }
    SSL_free(tls);
}

void TlsTestServer::hold_until_stopped() {
    std::unique_lock lock(mutex_);
    holding_ = true;
    changed_.notify_all();
    // Returns when stopping_ is set or after one minute, and the caller then closes the
    // connection.
    changed_.wait_for(lock, held_at_most, [this] { return stopping_; });
}

}  // namespace orvane::testing
