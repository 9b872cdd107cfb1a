/*
 * Tests start_detached by launching a shell script that writes its own process id to a file and
 * then sleeps, and by inspecting that process under /proc. It must lead its own session, run in
 * the folder given, and hold /dev/null on descriptors 0 to 2 and nothing else but the script. A
 * file without execute permission and a missing path must both make start_detached return false.
 */
#include "platform/update/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lib/temporary_folder.h"

namespace orvane::platform::update {
namespace {

namespace fs = std::filesystem;

// Polls 400 times at 25 ms, so about ten seconds, and returns quietly on timeout; the read that
// follows then sees no file.
void wait_for_file(const fs::path& path) {
    for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The session of process `pid` (the sixth field of its stat line; the name is in brackets).
std::string session_of(const std::string& pid) {
    const std::string stat = read("/proc/" + pid + "/stat");
    // The name in brackets may hold spaces or ')', so parsing starts after the last ')'; the +2
    // skips ") ".
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    return session;
}

TEST(DetachedProcess, RunsInItsOwnSessionWithOnlyTheStandardDescriptorsOnDevNull) {
    const orvane::testing::TemporaryFolder folder;
    const fs::path script = folder.path() / "wait.sh";
    // Tells its process id, then waits to be looked at.
    std::ofstream(script) << "#!/bin/sh\necho $$ > pid.part\nmv pid.part pid\nsleep 30\n";
    fs::permissions(script, fs::perms::owner_all);
    // Opened before start_detached, so a descriptor leaked to the child would show under
    // /proc/<pid>/fd with a target other than the script.
    const int ours = ::open("/dev/zero", O_RDONLY);  // a descriptor the child must not get
    ASSERT_GE(ours, 0);
    ASSERT_TRUE(start_detached(script.string(), folder.path().string()));
    ::close(ours);
    wait_for_file(folder.path() / "pid");
    std::string pid = read(folder.path() / "pid");
    pid.pop_back();  // the line break

    // A process's session id equals its own id only when it leads that session.
    EXPECT_EQ(session_of(pid), pid);
    EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/cwd"), folder.path());
    int standard = 0;
    for (const auto& descriptor : fs::directory_iterator("/proc/" + pid + "/fd")) {
        const std::string number = descriptor.path().filename().string();
        const fs::path target = fs::read_symlink(descriptor.path());
        if (number == "0" || number == "1" || number == "2") {
            ++standard;
            EXPECT_EQ(target, "/dev/null") << number;
        } else {
            // The shell keeps the script open while it reads it.
            EXPECT_EQ(target, script) << "only the script the shell reads: " << number;
        }
    }
    EXPECT_EQ(standard, 3);
    ::kill(std::stoi(pid), SIGTERM);
}

TEST(DetachedProcess, AProgramThatCannotRunIsAFailure) {
    const orvane::testing::TemporaryFolder folder;
    const fs::path not_executable = folder.path() / "plain";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    EXPECT_FALSE(start_detached(not_executable.string(), folder.path().string()));
    EXPECT_FALSE(start_detached((folder.path() / "missing").string(), folder.path().string()));
}

}  // namespace
}  // namespace orvane::platform::update
