#include "platform/update/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stop_token>

namespace orvane::platform::update {

namespace {

// Where Debian's ca-certificates keeps the system's hashed certificate links: named again
// when an extra file takes the place of the default bundle, so that both are trusted.
constexpr const char* system_ca_folder = "/etc/ssl/certs";

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The longest wait for the network between two looks at the cancel token; libcurl shortens it
// to its own next time-out, and a cancel request cuts it short.
constexpr int max_network_wait_ms = 1000;

// An easy handle taken into a multi handle for as long as this lives.
class AttachedTransfer {
public:
    AttachedTransfer(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    AttachedTransfer(const AttachedTransfer&) = delete;
    AttachedTransfer& operator=(const AttachedTransfer&) = delete;
    ~AttachedTransfer() { curl_multi_remove_handle(multi_, easy_); }

private:
    CURLM* multi_;
    CURL* easy_;
};

struct Transfer {
    HttpsResponse response;
    const ChunkObserver* on_chunk = nullptr;
    std::size_t max_body_bytes = 0;
    CURL* handle = nullptr;
};

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::uint64_t> announced_length(CURL* handle) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

// libcurl's write callback: a return other than the given size aborts the transfer.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.response.body.size() + length > transfer.max_body_bytes) return 0;
    transfer.response.body.append(data, length);
    if (transfer.on_chunk != nullptr && *transfer.on_chunk) {
        (*transfer.on_chunk)(length, announced_length(transfer.handle));
    }
    return length;
}

std::string failure_text(CURLcode code, const char* detail) {
    if (detail[0] != '\0') return detail;
    return curl_easy_strerror(code);
}

// libcurl's result of the finished transfer in `multi`.
CURLcode finished_result(CURLM* multi) {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

// Runs the transfer of `easy` to its end, libcurl's result, or stops as soon as `cancel` is
// requested: the request wakes the wait for the network, and the connection is dropped.
std::expected<CURLcode, std::string> perform(CURL* easy, const std::stop_token& cancel) {
    const std::unique_ptr<CURLM, MultiDeleter> owned_multi(curl_multi_init());
    if (!owned_multi) return std::unexpected("the HTTPS client could not be started");
    CURLM* multi = owned_multi.get();
    if (const CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
        return std::unexpected(curl_multi_strerror(added));
    }
    const AttachedTransfer attached(multi, easy);
    const std::stop_callback wake(cancel, [multi] { curl_multi_wakeup(multi); });
    int running = 0;
    do {
        if (cancel.stop_requested()) return std::unexpected(std::string(transfer_cancelled));
        CURLMcode code = curl_multi_perform(multi, &running);
        if (code == CURLM_OK && running > 0) code = curl_multi_poll(multi, nullptr, 0, max_network_wait_ms, nullptr);
        if (code != CURLM_OK) return std::unexpected(curl_multi_strerror(code));
    } while (running > 0);
    return finished_result(multi);
}

}  // namespace

std::expected<HttpsResponse, std::string> https_get(const HttpsRequest& request, const ChunkObserver& on_chunk) {
    initialise_curl_once();
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected("the HTTPS client could not be started");
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const std::string accept = "Accept: " + request.accept;
    headers.reset(curl_slist_append(nullptr, accept.c_str()));

    Transfer transfer{.response = {}, .on_chunk = &on_chunk, .max_body_bytes = request.max_body_bytes, .handle = curl};
    char error_detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.extra_ca_file) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.extra_ca_file->c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, system_ca_folder);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // name look-ups time out without SIGALRM
    // A cancelled transfer does not wait for a name look-up that still hangs.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);

    const auto performed = perform(curl, request.cancel);
    if (!performed) return std::unexpected(performed.error());
    if (*performed != CURLE_OK) return std::unexpected(failure_text(*performed, error_detail));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace orvane::platform::update
