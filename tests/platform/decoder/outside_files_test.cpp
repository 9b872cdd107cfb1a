// Files that are not what their names say: each is refused at open, reads nothing it names and
// never blocks.

#include "platform/decoder/audio_decoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "playback/audio_fixtures.h"

namespace orvane {
namespace {

using testing::AudioFixtures;

// An HTTP server on 127.0.0.1 that answers every request with 404 and counts the requests.
class LoopbackHttpServer {
 public:
  // The address starts with port zero, so bind takes any free loopback port and getsockname reads
  // back the one chosen for port() to report.
  LoopbackHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // Any failing step throws with errno from that step, so the test stops instead of running
      // against a server that isn't listening.
      throw std::runtime_error(std::string("loopback server: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve() sees stop_ within one 20 ms poll, and joining before the close keeps the thread from
  // polling or accepting on a closed descriptor.
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  // The 20 ms poll timeout lets a quiet socket still recheck stop_. Each accepted connection
  // counts as a request before anything is read, then gets one read, one 404 and a close.
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++requests_;
      char request[4096];
      [[maybe_unused]] const ssize_t got = ::recv(client, request, sizeof request, 0);
      static constexpr char answer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      // The length leaves out the string's terminating NUL, and MSG_NOSIGNAL keeps a client that
      // already hung up from raising SIGPIPE in the test process.
      [[maybe_unused]] const ssize_t sent = ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
      ::close(client);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Both segment URLs point at the loopback server, so any open that follows the playlist raises
// server.requests() above zero.
std::string hls_playlist(int port) {
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n" + address +
         "/one.ts\n#EXTINF:2.0,\n" + address + "/two.ts\n#EXT-X-ENDLIST\n";
}

// A bound Unix socket at `path`, kept open for the test's duration.
int bind_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof sun_path - 1 bytes are copied, and the last byte stays zero from the
  // value-initialized address.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file at path but never listens on it; open() on a socket file fails
  // with ENXIO, the socket case's expected text.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("socket fixture: ") + std::strerror(errno));
  }
  return fd;
}

TEST(OutsideFiles, AreRefusedAtOpenWithoutReadingWhatTheyName) {
  LoopbackHttpServer server;
  const std::string folder = AudioFixtures::path("outside");
  std::filesystem::create_directory(folder);
  // Made before the cases because it must stay open; that case's make step does nothing.
  const int socket_fd = bind_socket(folder + "/socket.wav");

  // make creates the outside file at path, and error is the exact text that both ways of opening
  // must give.
  const struct Case {
    const char* what;
    std::string path;
    std::function<void(const std::string&)> make;
    const char* error;
  } cases[] = {
      {"an HLS playlist named .mp3", folder + "/playlist.mp3",
       [&](const std::string& p) { write_text(p, hls_playlist(server.port())); },
       "probe: Invalid data found when processing input"},
      {"an HLS playlist named .m4a", folder + "/playlist.m4a",
       [&](const std::string& p) { write_text(p, hls_playlist(server.port())); },
       "probe: Invalid data found when processing input"},
      {"an HLS playlist named .wav", folder + "/playlist.wav",
       [&](const std::string& p) { write_text(p, hls_playlist(server.port())); },
       "probe: Invalid data found when processing input"},
      {"a FIFO", folder + "/fifo.wav", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"a socket", folder + "/socket.wav", [](const std::string&) {}, "No such device or address"},
      {"a never-ending device", folder + "/zero.wav",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"a NUL inside the path", AudioFixtures::path("s16.wav") + std::string("\0.mp3", 5),
       [](const std::string&) {}, "No such file or directory"},
  };
  // Each file is made just before it is opened, and AudioDecoder::open and probe_audio_file must
  // refuse it with the same text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(c.path);
    const auto decoder = AudioDecoder::open(c.path);
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error(), c.error);
    const auto probe = probe_audio_file(c.path);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error(), c.error);
  }
  // Zero requests after every case shows that neither call fetched the playlist's segments.
  EXPECT_EQ(server.requests(), 0);
  ::close(socket_fd);
}

// The refusals above must leave real files alone, whatever their names say.
TEST(OutsideFiles, AnAudioFileUnderAnotherAudioNameStillOpens) {
  const std::string renamed = AudioFixtures::path("outside-s16.mp3");
  // The WAV's bytes under an .mp3 name; the pcm_s16le codec checked below shows the decoder went
  // by content rather than by extension.
  std::filesystem::copy_file(AudioFixtures::path("s16.wav"), renamed);
  const auto decoder = AudioDecoder::open(renamed);
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_EQ(decoder->info().codec_name, "pcm_s16le");
}

}  // namespace
}  // namespace orvane
