#include "platform/update/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) return std::unexpected(failure_text(code, error_detail));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace orvane::platform::update
