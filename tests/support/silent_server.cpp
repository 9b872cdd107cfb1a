#include "silent_server.h"

#include <cstdlib>
#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::test {

SilentServer::SilentServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-silent-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const std::string path = folder_ + "/silent";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ >= 0 && (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                           listen(listener_, 4) != 0)) {
        close(listener_);
        listener_ = -1;
    }
}

SilentServer::~SilentServer() {
    if (listener_ >= 0) close(listener_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace orvane::test
