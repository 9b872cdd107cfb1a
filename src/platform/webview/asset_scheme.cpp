// Serves the compiled-in page through "<scheme>://localhost/", a scheme registered as secure
// and CORS-enabled so that module scripts, fetch and localStorage behave as on https.

#include <string>

#include "webview/app_impl.h"
#include "webview/origin.h"

namespace orvane::webview {

namespace {

// Each response is marked no-store, so it is never cached. With nosniff, the engine must keep the
// Content-Type given here. CORS access is granted to the page's own origin.
SoupMessageHeaders* response_headers(std::string_view content_type, std::size_t length,
                                     const std::string& origin) {
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              "frame-src 'none'; object-src 'none'; base-uri 'none'");
  return headers;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::string_view bytes, const std::string& origin) {
  // With no destroy function, the stream reads the bytes in place. They must stay valid for as
  // long as the stream does: the assets' bytes do, and so does the "not found" literal.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  webkit_uri_scheme_response_set_http_headers(response,
                                              response_headers(content_type, bytes.size(), origin));
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These calls only drop this function's own references once the request has been given the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  const auto& config = impl.options.config;
  auto origin = own_origin(config.scheme);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  // A request with no URI, or one that `is_own_origin` rejects, is never looked up and gets a 404.
  if (uri != nullptr && is_own_origin(uri, config.scheme)) {
    asset = find_asset(impl.options.assets, webkit_uri_scheme_request_get_path(request),
                       config.start_page);
  }
  if (!asset) {
    finish(request, 404, "Not Found", "text/plain; charset=utf-8", "not found", origin);
    return;
  }
  // The type comes from the asset's stored path, not the request: "/" serves "/index.html" as
  // "text/html; charset=utf-8".
  finish(request, 200, "OK", content_type_for(asset->path), asset->bytes, origin);
}

}  // namespace

void install_asset_scheme(App::Impl& impl) {
  const std::string& scheme = impl.options.config.scheme;
  // `&impl` is handed to `serve` with no destroy function; `Impl` owns the context and releases it
  // in its own destructor.
  webkit_web_context_register_uri_scheme(impl.context, scheme.c_str(), serve, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace orvane::webview
