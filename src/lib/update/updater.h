#pragma once
// The updater: asks the release manifest whether a newer release is offered, downloads its
// package for this platform, verifies the package's minisign signature and starts its
// installer, then ends the program.
//
// Packages: an ELF executable or a script ("#!") is the installer itself; a zip archive is
// unpacked and the first such file in it is the installer; anything else (an MSI package among
// them) cannot be installed here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "lib/update/updater_settings.h"
#include "platform/update/https_client.h"

namespace orvane::update {

// The manifest's key for this build's package.
inline constexpr std::string_view platform_key = "linux-x86_64";

// An offered release.
struct AvailableUpdate {
    std::string version;  // e.g. "1.0.1"
    std::string notes;
    std::string pub_date;
    std::string download_url;
    std::string signature;
};

// The system services the updater works through; tests give their own.
struct UpdaterServices {
    std::function<std::expected<platform::update::HttpsResponse, std::string>(
        const platform::update::HttpsRequest&, const platform::update::ChunkObserver&)>
        get;
    // Starts the installer (a path) from its folder, detached from this program.
    std::function<std::expected<void, std::string>(const std::string& installer, const std::string& folder)>
        start_installer;
    // Ends the program with exit code 0; does not return.
    std::function<void()> end_program;
};

// The real network, folders and processes; `end_program` as given.
UpdaterServices system_updater_services(std::function<void()> end_program);

class Updater {
public:
    // Fails with "Updater does not have any endpoints set." without endpoints, and when an
    // endpoint is not an https:// address. Once `cancel` is requested, a transfer under way is
    // given up and fails with platform::update::transfer_cancelled; nothing is written or
    // started after it.
    static std::expected<Updater, std::string> create(UpdaterSettings settings, UpdaterServices services,
                                                      std::stop_token cancel = {});

    // The release the first usable manifest offers when it is newer than this program, or
    // nothing. "Could not fetch a valid release JSON from the remote" when no endpoint gave a
    // usable manifest. Cancelled, it asks no further endpoint and fails with transfer_cancelled.
    std::expected<std::optional<AvailableUpdate>, std::string> check() const;

    // Downloads, verifies and starts the installer of `update`, then ends the program: returns
    // only with the text of a failure. `on_chunk` hears of every received piece, `on_finished`
    // of the end of the download.
    std::expected<void, std::string> download_and_install(
        const AvailableUpdate& update,
        const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
        const std::function<void()>& on_finished) const;

private:
    Updater(UpdaterSettings settings, UpdaterServices services, std::stop_token cancel)
        : settings_(std::move(settings)), services_(std::move(services)), cancel_(std::move(cancel)) {}
    platform::update::HttpsRequest request_for(std::string url, std::string accept, std::size_t max_bytes) const;
    // The offer of one endpoint; the error says why its answer was of no use.
    std::expected<std::optional<AvailableUpdate>, std::string> ask_endpoint(const std::string& endpoint) const;
    std::expected<void, std::string> install(std::span<const std::uint8_t> package) const;

    UpdaterSettings settings_;
    UpdaterServices services_;
    std::stop_token cancel_;
};

}  // namespace orvane::update
