/*
 * Tests the climb from a process to the root of its chain of ancestors running the same
 * executable, the collection of a root's descendants, and the choice of streams that belong to
 * such a tree. A ProcessSnapshot maps a pid to its executable, parent pid and start time. A
 * ProcessIdentity pairs a pid with a start time, so a pid whose snapshot start time differs counts
 * as another process. The cases cover parent cycles, a depth limit, reused ids and processes
 * missing from the snapshot.
 */
#include "session_capture/process_tree.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using testing::ElementsAre;

// Returns the identity a pid has in the snapshot right now. at() throws if the pid is absent, so
// this is called only with pids the snapshot holds.
ProcessIdentity identity(const ProcessSnapshot& snapshot, std::uint32_t pid) {
    return {pid, snapshot.at(pid).start_time};
}

// init -> bash -> chrome (200) -> chrome (300) -> chrome (400), and 300's second child 310.
ProcessSnapshot browser_tree() {
    // Each row is pid to {executable, parent, start time}. 300 runs "Chrome" in another letter
    // case, yet 400 still climbs through it to 200, so the executable comparison ignores letter
    // case.
    return {{1, {"systemd", 0, 1}},
            {100, {"bash", 1, 50}},
            {200, {"chrome", 100, 60}},
            {300, {"Chrome", 200, 70}},
            {310, {"chrome", 300, 75}},
            {400, {"chrome", 300, 80}},
            {500, {"mpv", 100, 90}}};
}

// 400 climbs through 300 to 200 and stops because 200's parent runs bash. 500's parent is bash, so
// 500 is its own root.
TEST(ResolveRootProcess, ClimbsWhileTheParentRunsTheSameExecutable) {
    const ProcessSnapshot snapshot = browser_tree();
    EXPECT_EQ(resolve_root_process(identity(snapshot, 400), snapshot), identity(snapshot, 200));
    EXPECT_EQ(resolve_root_process(identity(snapshot, 200), snapshot), identity(snapshot, 200));
    EXPECT_EQ(resolve_root_process(identity(snapshot, 500), snapshot), identity(snapshot, 500));
}

// Any member of the loop is accepted as the root, as long as it is a live snapshot process. 800
// names itself as its parent.
TEST(ResolveRootProcess, EndsOnACycleOfParents) {
    // Ids reused while the snapshot was read can make parents loop; the climb must end.
    const ProcessSnapshot snapshot = {{700, {"loop", 701, 10}},
                                      {701, {"loop", 702, 10}},
                                      {702, {"loop", 700, 10}},
                                      {800, {"self", 800, 10}}};
    const ProcessIdentity root = resolve_root_process(identity(snapshot, 700), snapshot);
    EXPECT_TRUE(root.pid == 700 || root.pid == 701 || root.pid == 702) << root.pid;
    EXPECT_TRUE(is_same_process(root, snapshot));
    EXPECT_EQ(resolve_root_process(identity(snapshot, 800), snapshot), identity(snapshot, 800));
}

TEST(ResolveRootProcess, StopsAfterTheDepthLimit) {
    ProcessSnapshot snapshot;
    // Each pid's parent is pid - 1, started one tick earlier, so every step is valid and only the
    // limit stops the climb. From pid 2N the climb therefore ends at pid N.
    const std::uint32_t chain = 2 * kMaxProcessTreeDepth;
    for (std::uint32_t pid = 1; pid <= chain; ++pid) snapshot[pid] = {"deep", pid - 1, pid};
    const ProcessIdentity root = resolve_root_process(identity(snapshot, chain), snapshot);
    EXPECT_EQ(root.pid, chain - kMaxProcessTreeDepth);
}

TEST(ResolveRootProcess, DoesNotClimbIntoAReusedParentId) {
    // 900's real parent ended; its id now belongs to a process that started after 900.
    const ProcessSnapshot snapshot = {{900, {"player", 901, 50}}, {901, {"player", 1, 90}}};
    EXPECT_EQ(resolve_root_process(identity(snapshot, 900), snapshot), identity(snapshot, 900));
}

TEST(ResolveRootProcess, LeavesAProcessThatIsGoneAsItIs) {
    const ProcessSnapshot snapshot = browser_tree();
    const ProcessIdentity gone{4000, 5};
    // Pid 400 in the snapshot started at 80, so an identity with start time 1 does not match, and
    // the input is returned unchanged.
    const ProcessIdentity reused{400, 1};  // 400 now runs since tick 80
    EXPECT_EQ(resolve_root_process(gone, snapshot), gone);
    EXPECT_EQ(resolve_root_process(reused, snapshot), reused);
}

TEST(ProcessTree, HoldsTheRootAndEveryDescendant) {
    const ProcessSnapshot snapshot = browser_tree();
    // The root comes first, followed by its descendants in this order. 500 has no children, so its
    // tree is only itself.
    EXPECT_THAT(process_tree(identity(snapshot, 200), snapshot), ElementsAre(200, 300, 310, 400));
    EXPECT_THAT(process_tree(identity(snapshot, 500), snapshot), ElementsAre(500));
}

TEST(ProcessTree, EndsOnACycleAndSkipsChildrenOlderThanTheirParent) {
    const ProcessSnapshot snapshot = {{10, {"a", 11, 10}},
                                      {11, {"a", 10, 10}},
                                      {12, {"a", 11, 20}},
                                      {13, {"a", 12, 5}}};  // claims 12 as parent, started first
    // From 10 the walk reaches 11 and 12 and does not revisit 10. 13 is left out because it
    // started at 5, before its claimed parent 12 started at 20.
    EXPECT_THAT(process_tree(identity(snapshot, 10), snapshot), ElementsAre(10, 11, 12));
}

TEST(ProcessTree, IsEmptyOnceTheRootsIdBelongsToAnotherProcess) {
    const ProcessSnapshot snapshot = browser_tree();
    // The snapshot's 200 started at 60, not 59, so the root is treated as gone and the tree is
    // empty.
    EXPECT_TRUE(process_tree({200, 59}, snapshot).empty());
    EXPECT_TRUE(process_tree({4000, 5}, snapshot).empty());
}

TEST(SinkInputsOfProcessTree, FindsEveryStreamOfTheTreeAndNoOther) {
    const ProcessSnapshot snapshot = browser_tree();
    const std::vector<SinkInput> inputs = {
        {0, 1, "Google Chrome", "chrome", identity(snapshot, 400)},
        {0, 2, "mpv", "mpv", identity(snapshot, 500)},
        {1, 3, "Google Chrome", "chrome", identity(snapshot, 310)},
        {1, 4, "Remote", "", std::nullopt}};
    // The streams of 400 and 310 lie in 200's tree and keep their input order. The mpv stream
    // under bash and the stream with no process are left out.
    const auto found = sink_inputs_of_process_tree(inputs, identity(snapshot, 200), snapshot);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].index, 1u);
    EXPECT_EQ(found[1].index, 3u);
}

TEST(SinkInputsOfProcessTree, NeverCapturesAProgramThatReusedADeadTargetsId) {
    // The target played as pid 600 and ended; a different program now runs as 600 and plays.
    const ProcessIdentity target{600, 40};
    ProcessSnapshot snapshot = browser_tree();
    snapshot[600] = {"other", 100, 95};
    const std::vector<SinkInput> inputs = {{0, 1, "Other", "other", identity(snapshot, 600)}};

    // The target's start time of 40 does not match the snapshot's 95 for pid 600, so nothing is
    // found. The identity with 95 does match.
    EXPECT_TRUE(sink_inputs_of_process_tree(inputs, target, snapshot).empty());
    EXPECT_THAT(sink_inputs_of_process_tree(inputs, identity(snapshot, 600), snapshot),
                testing::SizeIs(1));
}

TEST(SinkInputsOfProcessTree, IgnoresAStreamWhoseProcessWasReplaced) {
    // The stream was made by an earlier 310; the snapshot's 310 is a later process.
    const ProcessSnapshot snapshot = browser_tree();
    // The stream records 310 as starting at 74, but the snapshot's 310 started at 75, so it is
    // treated as another process.
    const std::vector<SinkInput> inputs = {{0, 1, "Google Chrome", "chrome", {{310, 74}}}};
    EXPECT_TRUE(sink_inputs_of_process_tree(inputs, identity(snapshot, 200), snapshot).empty());
}

}  // namespace
}  // namespace orvane
