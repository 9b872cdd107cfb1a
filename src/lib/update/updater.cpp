/*
 * Checks for, downloads, verifies and starts release updates. check walks the configured endpoints
 * in order through ask_endpoint, which fetches a manifest and turns it into an offer only when its
 * version is above program_version. download_and_install fetches the offered package and verifies
 * its minisign signature before install sees any byte. install writes the installer, or every
 * usable file of a zip package, into a PrivateFolder and starts it. All network calls, process
 * starts and the final exit go through the UpdaterServices held by the Updater, and every request
 * carries the Updater's stop token.
 */
#include "lib/update/updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "lib/update/endpoint_address.h"
#include "lib/update/minisign.h"
#include "lib/update/package_kind.h"
#include "lib/update/release_manifest.h"
#include "lib/update/zip_archive.h"
#include "lib/version.h"
#include "platform/update/detached_process.h"
#include "platform/update/http_reason.h"
#include "platform/update/private_folder.h"

namespace orvane::update {

namespace {

using platform::update::HttpsRequest;
using platform::update::PrivateFolder;

// Response bodies are capped at 1 MiB (1 << 20 = 1048576 bytes) for manifests and at 1 GiB for
// packages.
constexpr std::size_t max_manifest_bytes = std::size_t{1} << 20;
constexpr std::size_t max_package_bytes = std::size_t{1} << 30;
constexpr std::string_view installer_name = "installer";
// The installer is readable, writable and executable only by its owner, while other unpacked files
// get owner read and write only.
constexpr mode_t installer_mode = 0700;
constexpr mode_t unpacked_file_mode = 0600;

const std::string no_valid_manifest = "Could not fetch a valid release JSON from the remote";

bool is_https_address(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    return address.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), address.begin(),
                      [](char expected, char given) { return expected == std::tolower(static_cast<unsigned char>(given)); });
}

// Values handed to fill_endpoint_placeholders when an endpoint address is built.
EndpointValues this_build() {
    return {.current_version = std::string(program_version), .target = "linux", .arch = "x86_64",
            .bundle_type = "installer"};
}

bool is_success(long status) { return status >= 200 && status < 300; }

std::span<const std::uint8_t> bytes_of(const std::string& body) {
    return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
}

const ZipFile* installer_in(const std::vector<ZipFile>& files) {
    const auto found = std::ranges::find_if(files, [](const ZipFile& file) {
        // Picks the first entry in archive order that is not a link, has a safe name and whose
        // content kind is an installer for this platform.
        return !file.is_link && is_safe_entry_name(file.name) && is_installer_here(package_kind(file.data));
    });
    return found == files.end() ? nullptr : &*found;
}

}  // namespace

UpdaterServices system_updater_services(std::function<void()> end_program) {
    // https_get is wrapped in a lambda so that it fits the std::function signature of
    // UpdaterServices::get.
    return {.get = [](const HttpsRequest& request, const platform::update::ChunkObserver& on_chunk) {
                return platform::update::https_get(request, on_chunk);
            },
            .start_installer = &platform::update::start_detached,
            .end_program = std::move(end_program)};
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings, UpdaterServices services,
                                                    std::stop_token cancel) {
    // The empty check comes first, so an empty list never reaches the https test, where all_of
    // would succeed.
    if (settings.endpoints.empty()) return std::unexpected("Updater does not have any endpoints set.");
    if (!std::ranges::all_of(settings.endpoints, is_https_address)) {
        return std::unexpected("The update endpoint must be an https:// address");
    }
    return Updater(std::move(settings), std::move(services), std::move(cancel));
}

HttpsRequest Updater::request_for(std::string url, std::string accept, std::size_t max_bytes) const {
    return {.url = std::move(url),
            .accept = std::move(accept),
            .user_agent = "ORVANE/" + std::string(program_version) + " (updater)",
            .extra_ca_file = settings_.extra_ca_file,
            .max_body_bytes = max_bytes,
            .cancel = cancel_};
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
    for (const auto& endpoint : settings_.endpoints) {
        // An empty optional (no newer release) also ends the search. Each endpoint's own error is
        // dropped, and the next endpoint is tried.
        if (auto offer = ask_endpoint(endpoint)) return offer;
        // The cancel check runs only after an endpoint has failed, so a stopped transfer is not
        // taken as a reason to try the next endpoint.
        if (cancel_.stop_requested()) return std::unexpected(std::string(platform::update::transfer_cancelled));
    }
    return std::unexpected(no_valid_manifest);
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::ask_endpoint(const std::string& endpoint) const {
    const std::string address = fill_endpoint_placeholders(endpoint, this_build());
    const auto response = services_.get(request_for(address, "application/json", max_manifest_bytes), {});
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) return std::unexpected("status " + std::to_string(response->status));
    auto manifest = parse_release_manifest(response->body, platform_key);
    if (!manifest) return std::unexpected("not a release manifest");
    const auto running = parse_semantic_version(program_version);
    // If the running version cannot be parsed, or the manifest's version is not above it, the
    // answer is no update rather than an error.
    if (!running || compare_versions(manifest->version, *running) <= 0) return std::optional<AvailableUpdate>();
    // A missing package for this platform only matters once a newer version is offered.
    if (!manifest->entry) return std::unexpected("no package for " + std::string(platform_key));
    return AvailableUpdate{.version = manifest->version.text(),
                           .notes = std::move(manifest->notes),
                           .pub_date = std::move(manifest->pub_date),
                           .download_url = std::move(manifest->entry->url),
                           .signature = std::move(manifest->entry->signature)};
}

std::expected<void, std::string> Updater::download_and_install(
    const AvailableUpdate& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_finished) const {
    // The key is parsed before anything is downloaded, so a bad key fails without network traffic.
    const auto key = parse_minisign_public_key(settings_.pubkey);
    if (!key) return std::unexpected(key.error());
    const auto response =
        services_.get(request_for(update.download_url, "application/octet-stream", max_package_bytes), on_chunk);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) {
        return std::unexpected("Download request failed with status: " +
                               platform::update::describe_http_status(response->status));
    }
    // on_finished runs once the download has succeeded, before the signature is checked.
    if (on_finished) on_finished();
    const auto package = bytes_of(response->body);
    if (auto verified = verify_minisign(package, update.signature, *key); !verified) return verified;
    if (auto installed = install(package); !installed) return installed;
    // end_program is reached only after verification, install and the installer's start have all
    // succeeded.
    services_.end_program();
    return {};
}

std::expected<void, std::string> Updater::install(std::span<const std::uint8_t> package) const {
    std::vector<ZipFile> unpacked;
    const ZipFile* installer = nullptr;
    const PackageKind kind = package_kind(package);
    if (kind == PackageKind::zip_archive) {
        auto files = read_zip(package, max_package_bytes);
        if (!files) return std::unexpected(files.error());
        unpacked = std::move(*files);
        installer = installer_in(unpacked);
        if (installer == nullptr) return std::unexpected("binary for the current target not found in the archive");
    } else if (!is_installer_here(kind)) {
        return std::unexpected("invalid updater binary format");
    }

    auto folder = PrivateFolder::create();
    if (!folder) return std::unexpected(folder.error());
    // A default-constructed expected holds a value. Only the single-file write below can put an
    // error into it.
    std::expected<std::string, std::string> installer_path;
    if (installer == nullptr) {
        installer_path = folder->write_file(installer_name, package, installer_mode);
    } else {
        for (const auto& file : unpacked) {
            if (file.is_link || !is_safe_entry_name(file.name)) continue;
            // installer points into unpacked, so comparing addresses finds the one entry that gets
            // installer_mode.
            auto written = folder->write_file(file.name, file.data, &file == installer ? installer_mode : unpacked_file_mode);
            if (!written) return std::unexpected(written.error());
            if (&file == installer) installer_path = std::move(written);
        }
    }
    if (!installer_path) return std::unexpected(installer_path.error());
    if (!services_.start_installer(*installer_path, folder->path())) return std::unexpected("Failed to install package");
    // keep is reached only once the installer has started; every earlier failure returns before
    // it.
    folder->keep();
    return {};
}

}  // namespace orvane::update
