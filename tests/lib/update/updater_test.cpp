/*
 * Tests the Updater against in-memory fakes of its services. services() gives lambdas that answer
 * each HTTPS get from the answers map and record every request, note each started installer with
 * its content and mode, and count program ends. A test fills answers through serve_manifest or
 * install, builds an Updater with updater(), runs check() or download_and_install(), and then
 * inspects requests, started and program_ends. TMPDIR points at a per-test temporary folder, so
 * the updater's private folders can be checked for placement and permissions, and for anything
 * left behind. Every offer is signed by TestKey over the exact package bytes.
 */
#include "lib/update/updater.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "lib/temporary_folder.h"
#include "test_signing.h"
#include "zip_builder.h"

namespace orvane::update {
namespace {

namespace fs = std::filesystem;
using platform::update::HttpsRequest;
using platform::update::HttpsResponse;
using testing::base64;
using testing::bytes_of;
using testing::TestKey;
using testing::ZipBuilder;

// The updater fills {{target}} and {{arch}}, and the tests expect the result to equal
// manifest_url, the only manifest address serve_manifest answers.
constexpr std::string_view endpoint = "https://updates.test/{{target}}-{{arch}}.json";
constexpr std::string_view manifest_url = "https://updates.test/linux-x86_64.json";
// This is the only download address: both the served manifest and every offer point here.
constexpr std::string_view package_url = "https://downloads.test/orvane-1.0.1";
// Starts with "#!", so the updater treats it as a script, a kind of package that it starts
// directly.
constexpr std::string_view installer_script = "#!/bin/sh\necho installing\n";

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type, so 0100700 reads as 0700. If lstat fails, info
// stays zeroed and the result is 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The server side and the system side of the updater, in memory; installers are only noted.
class UpdaterTest : public ::testing::Test {
protected:
    // One call to start_installer. The content and mode are read at the moment of the call, so
    // they show the file as the updater handed it over.
    struct Started {
        fs::path installer;
        fs::path folder;
        std::string content;
        unsigned mode;
    };

    // Answers are keyed by URL, and a value may itself be an error that stands in for a failed
    // transfer. A URL with no entry fails with "Could not resolve host".
    std::map<std::string, std::expected<HttpsResponse, std::string>, std::less<>> answers;
    std::vector<HttpsRequest> requests;
    std::vector<Started> started;
    // When set, start_installer fails with this text and records nothing.
    std::optional<std::string> start_failure;
    int program_ends = 0;
    TestKey key;
    orvane::testing::TemporaryFolder temporary;
    // This member is declared after temporary, so that folder already exists when TMPDIR is
    // pointed at it, since members are built in declaration order.
    orvane::testing::ScopedEnvironment tmpdir{"TMPDIR", temporary.path().c_str()};

    UpdaterSettings settings() const {
        // The CA path is never opened here; it is only compared against what reaches each request.
        return {.endpoints = {std::string(endpoint)}, .pubkey = base64(key.public_file()), .extra_ca_file = "/ca.pem"};
    }

    UpdaterServices services() {
        return {.get = [this](const HttpsRequest& request, const platform::update::ChunkObserver& on_chunk)
                    -> std::expected<HttpsResponse, std::string> {
                    requests.push_back(request);
                    const auto answer = answers.find(request.url);
                    if (answer == answers.end()) return std::unexpected("Could not resolve host");
                    // A successful answer is reported as a single chunk whose length and total are
                    // both the body size. Error answers report no chunk.
                    if (answer->second && on_chunk) on_chunk(answer->second->body.size(), answer->second->body.size());
                    return answer->second;
                },
                .start_installer = [this](const std::string& installer, const std::string& folder)
                    -> std::expected<void, std::string> {
                    if (start_failure) return std::unexpected(*start_failure);
                    started.push_back({installer, folder, read_file(installer), mode_of(installer)});
                    return {};
                },
                .end_program = [this] { ++program_ends; }};
    }

    // Throws when creation fails, so a test that expects a working updater fails at once instead
    // of reading an error as a value.
    Updater updater(UpdaterSettings with) {
        auto made = Updater::create(std::move(with), services());
        if (!made) throw std::runtime_error(made.error());
        return std::move(*made);
    }
    Updater updater() { return updater(settings()); }

    // The manifest lists only the "linux-x86_64" platform, with package_url as its download. The
    // signature text is passed through untouched, and check() returns it unchanged.
    void serve_manifest(std::string_view version, std::string_view signature = "c2ln") {
        answers[std::string(manifest_url)] = HttpsResponse{
            200, R"({"version": ")" + std::string(version) +
                     R"(", "notes": "n", "pub_date": "d", "platforms": {"linux-x86_64": {"url": ")" +
                     std::string(package_url) + R"(", "signature": ")" + std::string(signature) + R"("}}})"};
    }

    // The signature covers package, which the server may not actually send, as in the "changed
    // package" case. The prehashed flag picks which of TestKey's two signature forms is made.
    AvailableUpdate offer_of(std::string_view package, bool prehashed = true) {
        return {.version = "1.0.1", .notes = "", .pub_date = "", .download_url = std::string(package_url),
                .signature = base64(key.signature_file(bytes_of(package), prehashed))};
    }

    // Serves the package with status 200 and downloads it with no progress or finish callbacks.
    std::expected<void, std::string> install(const std::string& package, bool prehashed = true) {
        answers[std::string(package_url)] = HttpsResponse{200, package};
        return updater().download_and_install(offer_of(package, prehashed), {}, {});
    }
};

TEST_F(UpdaterTest, NeedsAnHttpsEndpoint) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "Updater does not have any endpoints set."},
        {{"http://updates.test/u.json"}, "The update endpoint must be an https:// address"},
        {{"https://updates.test/u.json", "ftp://updates.test/u.json"}, "The update endpoint must be an https:// address"},
        {{"https://"}, "The update endpoint must be an https:// address"},
    };
    for (const auto& [endpoints, error] : cases) {
        auto with = settings();
        with.endpoints = endpoints;
        const auto made = Updater::create(with, services());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), error);
    }
    // The scheme is compared without regard to case, so an upper-case HTTPS is accepted.
    auto upper_case = settings();
    upper_case.endpoints = {"HTTPS://updates.test/u.json"};
    EXPECT_TRUE(Updater::create(upper_case, services()));
}

// check() makes exactly one request, to the filled endpoint. It asks for JSON, sends a user agent
// carrying the running version 1.0.0, and passes the extra CA file along.
TEST_F(UpdaterTest, CheckAsksTheFilledEndpointForJson) {
    serve_manifest("1.0.1");
    const auto offer = updater().check();
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->version, "1.0.1");
    EXPECT_EQ((*offer)->download_url, package_url);
    EXPECT_EQ((*offer)->signature, "c2ln");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, manifest_url);
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[0].user_agent, "ORVANE/1.0.0 (updater)");
    EXPECT_EQ(requests[0].extra_ca_file, "/ca.pem");
}

// The running version is 1.0.0. The same version, an older one, the same version with build
// metadata, a pre-release of it, or the same version written with a "v" prefix all give a
// successful check with no offer. The versions 1.0.1, a pre-release of 1.1.0, and v2.0.0 are each
// offered.
TEST_F(UpdaterTest, OnlyANewerReleaseIsOffered) {
    for (const char* version : {"1.0.0", "0.9.0", "1.0.0+rebuilt", "1.0.0-rc.1", "v1.0.0"}) {
        serve_manifest(version);
        const auto offer = updater().check();
        ASSERT_TRUE(offer) << version;
        EXPECT_FALSE(*offer) << version;
    }
    for (const char* version : {"1.0.1", "1.1.0-beta", "v2.0.0"}) {
        serve_manifest(version);
        const auto offer = updater().check();
        ASSERT_TRUE(offer && *offer) << version;
    }
}

// A transport error, a non-200 status even with valid JSON, a 404, a body that is not JSON, and
// JSON without this platform all end in the same single message.
TEST_F(UpdaterTest, AnUnusableAnswerIsNoValidManifest) {
    const std::expected<HttpsResponse, std::string> cases[] = {
        std::unexpected("Could not connect to server"),
        HttpsResponse{500, R"({"version": "1.0.1", "platforms": {}})"},
        HttpsResponse{404, ""},
        HttpsResponse{200, "<html>captive portal</html>"},
        HttpsResponse{200, R"({"version": "1.0.1", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})"},
    };
    for (const auto& answer : cases) {
        answers[std::string(manifest_url)] = answer;
        const auto offer = updater().check();
        ASSERT_FALSE(offer);
        EXPECT_EQ(offer.error(), "Could not fetch a valid release JSON from the remote");
    }
}

// The first endpoint has no answer, so check() moves on to the second. That makes two requests in
// all, and the second one succeeds.
TEST_F(UpdaterTest, TheNextEndpointIsAskedWhenOneFails) {
    serve_manifest("1.0.1");
    auto with = settings();
    with.endpoints = {"https://down.test/u.json", std::string(endpoint)};
    const auto offer = updater(with).check();
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ(requests.size(), 2u);
}

// Runs once for each signature form. The counters are reset on each pass because the fixture is
// shared, and requests.back() is the download because it is the most recent request.
TEST_F(UpdaterTest, AVerifiedScriptIsStartedFromAPrivateFolderAndTheProgramEnds) {
    for (const bool prehashed : {true, false}) {
        started.clear();
        program_ends = 0;
        std::size_t chunks = 0;
        bool finished = false;
        const std::string package(installer_script);
        answers[std::string(package_url)] = HttpsResponse{200, package};
        const auto installed = updater().download_and_install(
            offer_of(package, prehashed), [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; },
            [&] { finished = true; });
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(requests.back().accept, "application/octet-stream");
        EXPECT_GT(chunks, 0u);
        EXPECT_TRUE(finished);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].content, package);
        EXPECT_EQ(started[0].mode, 0700u);
        // The installer sits directly inside the folder given to start_installer, and that folder
        // sits directly under TMPDIR, with both restricted to the owner.
        EXPECT_EQ(started[0].installer.parent_path(), started[0].folder);
        EXPECT_EQ(started[0].folder.parent_path(), temporary.path());
        EXPECT_EQ(mode_of(started[0].folder), 0700u);
        EXPECT_EQ(program_ends, 1);
    }
}

// The archive holds a text file, a script whose name climbs out of the folder, a link to a system
// file, an ELF program, and a second script. The climbing script comes before bin/setup but is
// neither extracted nor started, so unsafe entries are excluded from the choice of installer. The
// link is not created. bin/setup is stored with mode 0755 but gets 0700, while every other
// extracted file, second.sh included, gets 0600.
TEST_F(UpdaterTest, AZipIsUnpackedSafelyAndItsFirstInstallerStarted) {
    const auto archive = ZipBuilder::build({{"README.txt", "read me"},
                                            {"../escape.sh", "#!/bin/sh\necho out\n"},
                                            {"link", "/etc/passwd", S_IFLNK | 0777},
                                            {"bin/setup", "\x7F" "ELF fake", S_IFREG | 0755},
                                            {"bin/second.sh", "#!/bin/sh\n"}});
    const auto installed = install(as_text(archive));
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(started.size(), 1u);
    const fs::path folder = started[0].folder;
    EXPECT_EQ(started[0].installer, folder / "bin/setup");
    EXPECT_EQ(started[0].mode, 0700u);
    EXPECT_EQ(read_file(folder / "README.txt"), "read me");
    EXPECT_EQ(mode_of(folder / "README.txt"), 0600u);
    EXPECT_EQ(mode_of(folder / "bin/second.sh"), 0600u);
    EXPECT_FALSE(fs::exists(folder / "link"));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.sh"));
    EXPECT_EQ(program_ends, 1);
}

// Each case must fail with its own message and start nothing. A bad HTTP status is named with its
// reason phrase, and a transfer error's text is passed through as it is. In every case but
// "changed package", the signed bytes equal the served bytes, so the failure comes from the kind
// of package rather than from the signature.
TEST_F(UpdaterTest, FailuresNameTheirCauseAndStartNothing) {
    const std::string script(installer_script);
    struct Case {
        const char* name;
        std::expected<HttpsResponse, std::string> download;
        std::string signed_package;
        std::string error;
    };
    const Case cases[] = {
        {"404", HttpsResponse{404, "gone"}, script, "Download request failed with status: 404 Not Found"},
        {"503", HttpsResponse{503, ""}, script, "Download request failed with status: 503 Service Unavailable"},
        {"stalled", std::unexpected("Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds"),
         script, "Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds"},
        {"changed package", HttpsResponse{200, script + "rm -rf ~\n"}, script,
         "the update's signature does not match the package"},
        {"msi", HttpsResponse{200, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest"}, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest",
         "invalid updater binary format"},
        {"windows executable", HttpsResponse{200, "MZ\x90"}, "MZ\x90", "invalid updater binary format"},
        {"zip without installer", HttpsResponse{200, as_text(ZipBuilder::build({{"README.txt", "hi"}}))},
         as_text(ZipBuilder::build({{"README.txt", "hi"}})), "binary for the current target not found in the archive"},
        {"zip whose installer is a link", HttpsResponse{200, as_text(ZipBuilder::build({{"i", "#!/x", S_IFLNK | 0777}}))},
         as_text(ZipBuilder::build({{"i", "#!/x", S_IFLNK | 0777}})), "binary for the current target not found in the archive"},
    };
    for (const auto& c : cases) {
        answers[std::string(package_url)] = c.download;
        const auto installed = updater().download_and_install(offer_of(c.signed_package), {}, {});
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
    }
    // Checked once after all the cases, so this holds for every one of them, the temporary
    // folder's emptiness included.
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(program_ends, 0);
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "nothing is left behind";
}

// The installer's own error text is not passed on; the updater reports a fixed message, does not
// end the program, and removes the folder it made.
TEST_F(UpdaterTest, AnInstallerThatCannotStartLeavesNothingBehind) {
    start_failure = "Permission denied";
    const auto installed = install(std::string(installer_script));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Failed to install package");
    EXPECT_EQ(program_ends, 0);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Points TMPDIR at a folder that does not exist, overriding the fixture's value for this test
// only.
TEST_F(UpdaterTest, NoPrivateFolderIsReported) {
    const orvane::testing::ScopedEnvironment missing("TMPDIR", (temporary.path() / "missing").c_str());
    const auto installed = install(std::string(installer_script));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "failed to create temporary directory");
}

// An unreadable key is rejected before any request is made, so nothing is downloaded.
TEST_F(UpdaterTest, AnUnreadablePublicKeyStopsBeforeTheDownload) {
    auto with = settings();
    with.pubkey = "not a key";
    const auto installed = updater(with).download_and_install(offer_of(installer_script), {}, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the update's public key could not be read");
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace orvane::update
