#include "lib/move_without_replacing.h"

#include "scoped_move_calls.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

using orvane::testing::read_bytes;
using orvane::testing::refuse;
using orvane::testing::ScopedMoveCalls;
using orvane::testing::TemporaryFolder;
using orvane::testing::write_bytes;

TEST(MoveWithoutReplacing, MovesToAFreeNameAndNeverReplacesATakenOne) {
    struct Case {
        const char* file_system;
        NoReplaceMoveCalls calls;
    };
    // The real link call stays in the last three rows, so a move refused at rename can still be
    // made by linking.
    const std::vector<Case> cases{
        {"with the flag", no_replace_move_calls},
        {"answering EINVAL to the flag (NFS, FUSE)", orvane::testing::without_the_flag()},
        {"answering ENOSYS to the call", {refuse<ENOSYS>, no_replace_move_calls.link}},
        {"answering EOPNOTSUPP to the flag", {refuse<EOPNOTSUPP>, no_replace_move_calls.link}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_system);
        const ScopedMoveCalls calls(c.calls);
        TemporaryFolder folder;
        const auto from = folder.path() / "presets.json";
        const auto free = folder.path() / "presets.json.broken";
        const auto taken = folder.path() / "taken";
        write_bytes(from, "mine");
        write_bytes(taken, "theirs");

        // Both files keep their content: no path may overwrite the target or drop the source.
        EXPECT_EQ(move_without_replacing(from, taken), std::unexpected(EEXIST));
        EXPECT_EQ(read_bytes(from), "mine");
        EXPECT_EQ(read_bytes(taken), "theirs");

        EXPECT_TRUE(move_without_replacing(from, free));
        EXPECT_FALSE(std::filesystem::exists(from));
        EXPECT_EQ(read_bytes(free), "mine");
        // A link count of one means a move made by linking also removed the old name.
        EXPECT_EQ(std::filesystem::hard_link_count(free), 1u);
    }
}

TEST(MoveWithoutReplacing, AFailureLeavesTheFileUnderItsName) {
    struct Case {
        const char* what;
        NoReplaceMoveCalls calls;
        int error;
    };
    const std::vector<Case> cases{
        {"rename fails for another reason", {refuse<EACCES>, no_replace_move_calls.link}, EACCES},
        {"no flag and no links", orvane::testing::without_the_flag_or_links(), EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedMoveCalls calls(c.calls);
        TemporaryFolder folder;
        const auto from = folder.path() / "presets.json";
        write_bytes(from, "mine");
        EXPECT_EQ(move_without_replacing(from, folder.path() / "aside"), std::unexpected(c.error));
        EXPECT_EQ(read_bytes(from), "mine");
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "aside"));
    }
}

}  // namespace
}  // namespace orvane
