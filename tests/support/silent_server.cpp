/*
 * Provides a Unix socket in a fresh temporary folder; one thread accepts connections on it, leaves
 * them silent and counts them. The constructor makes the folder, binds and listens, opens a wake
 * pipe and starts the acceptor. close() writes to the pipe to end that thread, joins it, then
 * closes the listener and the pipe; the thread has already closed every accepted connection.
 * accepted_before_now() counts the connections made so far by sending its own probe, bound to a
 * unique abstract name, and waiting for the acceptor to recognise that name. mutex_ guards the
 * count and the probe fields that both threads touch.
 */
#include "silent_server.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::test {

SilentServer::SilentServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-silent-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure folder_ stays empty and listener_ stays -1,
    // so listening() is false and the destructor removes nothing.
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const std::string path = folder_ + "/silent";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte untouched, and the zeroed struct keeps the path
    // NUL-terminated; a longer path is cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Any failure after the socket exists closes it and leaves listener_ at -1, so no acceptor
    // starts and close() returns at once.
    if (listener_ >= 0 && (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                           listen(listener_, 4) != 0 || pipe2(wake_, O_CLOEXEC) != 0)) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    if (listener_ >= 0) acceptor_ = std::thread([this] { accept_until_closed(); });
}

SilentServer::~SilentServer() {
    close();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void SilentServer::accept_until_closed() {
    // wake_[0] becomes readable only when close() writes to it, and that ends the loop.
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // An interrupted poll is retried; any other poll error ends the loop.
    while (poll(watched, 2, -1) >= 0 || errno == EINTR) {
        if (watched[1].revents != 0) break;
        if (watched[0].revents == 0) continue;
        sockaddr_un peer{};
        socklen_t peer_length = sizeof peer;
        const int connection = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
        if (connection < 0) continue;
        connections_.push_back(connection);
        // The name's length is whatever accept4 reports past the family field. An unbound peer
        // gets an empty name, which never equals the non-empty probe name, so it is counted.
        const std::string peer_name(peer.sun_path, peer_length > offsetof(sockaddr_un, sun_path)
                                                       ? peer_length - offsetof(sockaddr_un, sun_path)
                                                       : 0);
        std::lock_guard lock(mutex_);
        // The probe is recognised, not counted, so the value returned excludes it.
        if (!probe_name_.empty() && peer_name == probe_name_) {
            probe_seen_ = true;
            probe_taken_.notify_all();
        } else {
            ++accepted_;
        }
    }
    // Connections stay open until here, so clients see an accepted socket that never answers.
    for (const int connection : connections_) ::close(connection);
    connections_.clear();
}

// Connections are accepted in order, so once the probe has been seen, every earlier connection has
// already been taken and counted.
int SilentServer::accepted_before_now() {
    // An abstract name (a leading NUL): the acceptor sees it as the peer's address.
    const std::string name = std::string(1, '\0') + "orvane-probe-" + std::to_string(getpid()) + "-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(this));
    {
        // The name is set before connecting, so the acceptor can recognise the probe whenever it
        // takes it.
        std::lock_guard lock(mutex_);
        probe_name_ = name;
        probe_seen_ = false;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    name.copy(own.sun_path, sizeof own.sun_path);
    sockaddr_un server{};
    server.sun_family = AF_UNIX;
    (folder_ + "/silent").copy(server.sun_path, sizeof server.sun_path - 1);
    // The length given to bind is the family field plus the name's size, so the abstract name is
    // exactly these bytes, leading NUL included.
    const bool connected =
        probe >= 0 &&
        bind(probe, reinterpret_cast<sockaddr*>(&own),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0 &&
        connect(probe, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    std::unique_lock lock(mutex_);
    const bool taken =
        connected && probe_taken_.wait_for(lock, std::chrono::seconds(30), [this] { return probe_seen_; });
    lock.unlock();
    if (probe >= 0) ::close(probe);
    std::lock_guard relock(mutex_);
    return taken ? accepted_ : -1;
}

void SilentServer::close() {
    // call_once makes the destructor's close() do nothing after an explicit close().
    std::call_once(closed_, [this] {
        if (listener_ < 0) return;
        (void)!write(wake_[1], "x", 1);
        acceptor_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        listener_ = -1;
        std::error_code ignored;
        // Removing the socket file frees the path for lead_to().
        std::filesystem::remove(folder_ + "/silent", ignored);
    });
}

bool SilentServer::lead_to(const std::string& socket_path) const {
    std::error_code failed;
    // create_symlink fails when the path already exists, so this succeeds only once close() has
    // removed the socket file.
    std::filesystem::create_symlink(socket_path, folder_ + "/silent", failed);
    return !failed;
}

}  // namespace orvane::test
