/*
 * Checks, case by case, when names_local_process accepts the process that a sink input names. Each
 * case builds a PulseSinkInput with process id 4242, the case's binary and machine id, a ProcStat
 * only when the case's process is alive, and an executable name, then compares the verdict with
 * the expected one.
 */
#include "platform/sessions/system_session_backend.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Passed as the local machine id, so cases giving it as the input's machine id count as this
// machine and the all-f id does not.
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";

struct TrustCase {
    const char* what;
    std::string binary;
    std::string machine_id;
    bool alive;
    std::string short_name;
    std::string exe_name;
    bool trusted;

    // Names the case in test listings.
    friend void PrintTo(const TrustCase& c, std::ostream* out) { *out << '"' << c.what << '"'; }
};

class NamesLocalProcess : public testing::TestWithParam<TrustCase> {};

TEST_P(NamesLocalProcess, BelievesOnlyALiveMatchingLocalProcess) {
    const auto& c = GetParam();
    PulseSinkInput input;
    input.process_id = "4242";
    input.process_binary = c.binary;
    input.process_machine_id = c.machine_id;
    std::optional<ProcStat> stat;
    // Only the short name varies here; the two numbers are fixed for every case.
    if (c.alive) stat = ProcStat{c.short_name, 1, 100};
    EXPECT_EQ(names_local_process(input, stat, c.exe_name, kMachine), c.trusted) << c.what;
}

// The cut-name case expects the 15-byte prefix "telegram-deskto" to match the 16-byte binary, with
// no executable name to fall back on.
INSTANTIATE_TEST_SUITE_P(
    Table, NamesLocalProcess,
    testing::Values(
        TrustCase{"matching executable", "pacat", kMachine, true, "paplay", "pacat", true},
        TrustCase{"matching short name", "paplay", kMachine, true, "paplay", "pacat", true},
        TrustCase{"short name cut to 15 bytes", "telegram-desktop", kMachine, true,
                  "telegram-deskto", "", true},
        TrustCase{"no binary given", "", "", true, "player", "player", true},
        TrustCase{"no such process", "pacat", kMachine, false, "", "", false},
        TrustCase{"another machine", "pacat", "ffffffffffffffffffffffffffffffff", true, "pacat",
                  "pacat", false},
        TrustCase{"id of another program (sandbox or reuse)", "spotify", kMachine, true,
                  "kthreadd", "kthreadd", false}));

}  // namespace
}  // namespace orvane
