#include "platform/sessions/proc_processes.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

// A stat line in the kernel's layout, fields 3 to 52, with the given name, parent and start.
std::string stat_line(const std::string& name, unsigned parent, unsigned long long start) {
    std::string line = "4242 (";
    line += name;
    line += ") S ";
    line += std::to_string(parent);
    for (int field = 5; field <= 21; ++field) line.append(1, ' ').append(std::to_string(field));
    line.append(1, ' ').append(std::to_string(start));
    for (int field = 23; field <= 52; ++field) line += " 0";
    line += '\n';
    return line;
}

struct StatCase {
    std::string name;

    // Names the case in test listings.
    friend void PrintTo(const StatCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class ParseProcStat : public testing::TestWithParam<StatCase> {};

TEST_P(ParseProcStat, TakesTheNameFromTheFirstOpenToTheLastCloseParenthesis) {
    const auto stat = parse_proc_stat(stat_line(GetParam().name, 77, 123456789012ULL));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->name, GetParam().name);
    EXPECT_EQ(stat->parent_id, 77u);
    EXPECT_EQ(stat->start_time, 123456789012ULL);
}

INSTANTIATE_TEST_SUITE_P(Names, ParseProcStat,
                         testing::Values(StatCase{"pacat"}, StatCase{"Web Content"},
                                         StatCase{"a) S 1 2 (b"}, StatCase{"(sd-pam)"},
                                         StatCase{""}, StatCase{"tab\there"}));

TEST(ParseProcStat, RejectsBrokenText) {
    std::string parent_not_a_number = stat_line("x", 1, 5);
    parent_not_a_number[11] = 'x';
    for (const std::string& text :
         {std::string(), std::string("4242 pacat S 1"), std::string("4242 (pacat) S 1 2 3"),
          std::string("4242 (pacat"), parent_not_a_number})
        EXPECT_EQ(parse_proc_stat(text), std::nullopt) << text;
}

TEST(ProcProcesses, DescribeThisProcess) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    const auto stat = read_proc_stat(pid);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->parent_id, static_cast<std::uint32_t>(getppid()));

    const ProcessSnapshot snapshot = snapshot_proc_processes();
    ASSERT_TRUE(snapshot.contains(pid));
    EXPECT_EQ(snapshot.at(pid).exe_name, "platform_sessions_proc_processes_test");
    EXPECT_EQ(snapshot.at(pid).start_time, stat->start_time);
    EXPECT_TRUE(proc_executable_path(pid)->ends_with("/platform_sessions_proc_processes_test"));
    EXPECT_EQ(read_proc_stat(0), std::nullopt);
}

// Processes end while they are read: a stat file that opened but can no longer be read (the
// kernel answers "No such process") is a process that is gone, not an error that ends the
// program.
TEST(ProcProcesses, AProcessThatEndsWhileItIsReadIsGone) {
    std::atomic<pid_t> latest{0};
    std::jthread spawner([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const pid_t child = fork();
            if (child == 0) _exit(0);
            if (child < 0) continue;
            latest = child;
            waitpid(child, nullptr, 0);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t read = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto stat = read_proc_stat(static_cast<std::uint32_t>(latest.load()));
        if (stat) ++read;
    }
    spawner.request_stop();
    EXPECT_GT(read, 0u);  // some children were read while they lived
}

// A process that has exited but that its parent has not reaped yet (a zombie) plays nothing:
// the snapshot leaves it out, so a capture sees its application gone at once.
TEST(ProcProcesses, AnExitedProcessNotYetReapedIsNotInTheSnapshot) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    const auto pid = static_cast<std::uint32_t>(child);
    // Until the child has exited: waitid with WNOWAIT waits without reaping it.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto stat = read_proc_stat(pid);
    ASSERT_TRUE(stat.has_value());
    EXPECT_TRUE(stat->ended);
    EXPECT_FALSE(snapshot_proc_processes().contains(pid));
    waitpid(child, nullptr, 0);

    EXPECT_FALSE(read_proc_stat(static_cast<std::uint32_t>(getpid()))->ended);
}

}  // namespace
}  // namespace orvane
