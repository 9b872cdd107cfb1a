// Replacing the play queue: the new queue is built with the lock released, put in under it,
// and built again when the decoder replaced the queue meanwhile.

#include "playback/queue_edit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

namespace orvane {
namespace {

// Builds a queue with one entry per path, in the given order; an empty list gives an empty queue.
PlayQueue entries(std::initializer_list<const char*> paths) {
  PlayQueue queue;
  for (const char* path : paths) queue.push_back(queue_entry_from_path(path));
  return queue;
}

TEST(QueueEdit, AppendingToAnEmptyQueueLoadsItsFirstEntry) {
  SharedPlayback playback;
  const SharedQueue put_in = append_to_queue(playback, entries({"/m/a.flac", "/m/b.flac"}));
  ASSERT_TRUE(put_in);
  EXPECT_EQ(playback.state.queue, put_in);
  EXPECT_EQ(queue_paths(*put_in), (std::vector<std::string>{"/m/a.flac", "/m/b.flac"}));
  EXPECT_EQ(playback.state.pending_path, "/m/a.flac");
  // The revision counts the queues put in: the first append takes it from 0 to 1, and the next
  // append takes it to 2.
  EXPECT_EQ(playback.state.queue_revision, 1u);

  (void)append_to_queue(playback, entries({"/m/c.flac"}));
  EXPECT_EQ(playback.state.generation, 1u);  // a longer queue loads nothing
  EXPECT_EQ(playback.state.queue->size(), 3u);
  EXPECT_EQ(playback.state.queue_revision, 2u);

  // An empty append returns a null queue and puts nothing in, so the revision stays at 2.
  EXPECT_FALSE(append_to_queue(playback, {}));
  EXPECT_EQ(playback.state.queue_revision, 2u);
}

TEST(QueueEdit, AQueueReplacedWhileTheEditWasBuiltIsEditedAgain) {
  SharedPlayback playback;
  playback.state.queue = share_queue(entries({"/m/a.flac", "/m/b.flac"}));
  int builds = 0;
  const SharedQueue put_in = edit_queue(
      playback,
      [&](const PlayQueue& present) -> std::optional<PlayQueue> {
        // Only the first build replaces the queue under the lock, which makes its own result
        // stale; the second build starts from the probed queue and is put in.
        if (++builds == 1) {
          // The decoder fills in the numbers of the first entry meanwhile.
          PlayQueue probed = present;
          probed[0].duration_secs = 12.5;
          std::lock_guard lock(playback.mutex);
          (void)replace_queue(playback.state, share_queue(std::move(probed)));
        }
        PlayQueue shorter = present;
        shorter.pop_back();
        return shorter;
      },
      [](PlaybackState& state) { state.current_index = 0; });
  // The revision of 2 counts the probe's replacement plus the edit, and the kept entry's 12.5
  // seconds shows the rebuilt edit kept the decoder's numbers.
  EXPECT_EQ(builds, 2);
  ASSERT_EQ(playback.state.queue, put_in);
  ASSERT_EQ(put_in->size(), 1u);
  EXPECT_EQ((*put_in)[0].duration_secs, 12.5);
  EXPECT_EQ(playback.state.queue_revision, 2u);
}

TEST(QueueEdit, AnEditThatChangesNothingLeavesTheQueue) {
  SharedPlayback playback;
  const SharedQueue before = playback.state.queue;
  bool applied = false;
  // A build that returns nullopt means no change: the state callback never runs, and the queue and
  // revision stay as they were.
  EXPECT_FALSE(edit_queue(
      playback, [](const PlayQueue&) -> std::optional<PlayQueue> { return std::nullopt; },
      [&](PlaybackState&) { applied = true; }));
  EXPECT_FALSE(applied);
  EXPECT_EQ(playback.state.queue, before);
  EXPECT_EQ(playback.state.queue_revision, 0u);
}

}  // namespace
}  // namespace orvane
