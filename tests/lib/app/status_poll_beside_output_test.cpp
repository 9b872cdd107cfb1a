// The page's status poll beside a playing output stream: however long the queue, a poll keeps
// the output callback from the playback lock no longer than a queue of one entry would.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/output_callback_rig.h"
#include "lib/app/app_state.h"
#include "lib/app/playlist_commands.h"

namespace orvane {
namespace {

TEST(StatusPollBesideOutput, PollsOfAHugeQueueLeaveTheOutputCallbackItsLock) {
    constexpr int polls = 10;
    test::CallbackRig rig(48000);
    test::TestTrack track = rig.play_track(48000, 100'000);
    AppState app;
    app.playback = rig.playback;

    std::atomic<int> polls_done = 0;
    std::thread poller([&] {
        for (int i = 0; i < polls; ++i) {
            (void)get_playback_info(app);
            polls_done.fetch_add(1);
        }
    });
    // Blocks back to back for as long as the polls run: every try of the lock that a poll's
    // copy of the queue would make fail is counted.
    while (polls_done.load() < polls) rig.run(480);
    poller.join();

    // A poll holds the lock for a few members only: a block may meet it now and then, never
    // for the whole of a poll.
    EXPECT_LT(rig.state->pb_lock_fails, static_cast<std::uint64_t>(polls));
}

}  // namespace
}  // namespace orvane
