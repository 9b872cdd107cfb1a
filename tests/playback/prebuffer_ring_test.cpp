/*
 * Tests the prebuffer ring, which moves float samples from a producer to a consumer: it accepts
 * exactly its capacity, does not block when empty or full, and keeps every sample in order when
 * both ends run on separate threads and the indices wrap round.
 */
#include "playback/prebuffer_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(PrebufferRing, HoldsExactlyItsCapacityAndReportsWhatMoved) {
  auto [producer, consumer] = make_prebuffer_ring();
  std::vector<float> block(100'000, 0.5f);
  std::uint64_t pushed = 0;
  while (std::size_t n = producer.push(block)) pushed += n;
  EXPECT_EQ(pushed, PrebufferRing::capacity);
  EXPECT_EQ(producer.free_space(), 0u);
  EXPECT_FALSE(producer.push(1.0f));
  EXPECT_EQ(consumer.available(), PrebufferRing::capacity);
  // A full ring holds capacity_frames frames.
  EXPECT_EQ(consumer.available_frames(), PrebufferRing::capacity_frames);
  std::vector<float> out(7);
  EXPECT_EQ(consumer.pop(out), 7u);
  // Free space grows by exactly the number of samples popped.
  EXPECT_EQ(producer.free_space(), 7u);
}

TEST(PrebufferRing, AnEmptyRingGivesZeroAndTakesNothing) {
  auto [producer, consumer] = make_prebuffer_ring();
  EXPECT_TRUE(consumer.empty());
  // Popping from an empty ring returns 0.0f at once instead of waiting.
  EXPECT_EQ(consumer.pop(), 0.0f);
  std::vector<float> out(4, 9.0f);
  EXPECT_EQ(consumer.pop(out), 0u);
  EXPECT_TRUE(producer.push(2.5f));
  EXPECT_EQ(consumer.pop(), 2.5f);
  EXPECT_TRUE(consumer.empty());
}

// A producer and a consumer on their own threads move a counting sequence through the ring
// several times round in odd-sized pieces; the consumer checks every sample.
TEST(PrebufferRing, CountingSequenceSurvivesWrapAroundAcrossThreads) {
  auto [producer, consumer] = make_prebuffer_ring();
  // Three full turns plus 12345 samples, so the last writes stop partway round the ring.
  constexpr std::uint32_t total = 3 * PrebufferRing::capacity + 12345;
  std::thread writer([&producer] {
    std::vector<float> piece;
    std::uint32_t next = 0;
    while (next < total) {
      piece.clear();
      // Values are kept below 1'000'000, where every integer is exact as a float, so the equality
      // check below is exact.
      for (std::uint32_t i = 0; i < 997 && next + i < total; ++i) piece.push_back(static_cast<float>((next + i) % 1'000'000));
      std::span<const float> rest(piece);
      while (!rest.empty()) {
        // Only the samples the ring did not accept stay in rest; the writer yields while the ring
        // is full.
        rest = rest.subspan(producer.push(rest));
        if (!rest.empty()) std::this_thread::yield();
      }
      next += static_cast<std::uint32_t>(piece.size());
    }
  });
  // Reads of 1231 and writes of 997 differ in size, so pops and pushes end at different offsets.
  std::vector<float> out(1231);
  std::uint32_t expected = 0;
  while (expected < total) {
    const std::size_t n = consumer.pop(out);
    for (std::size_t i = 0; i < n; ++i, ++expected) {
      ASSERT_EQ(out[i], static_cast<float>(expected % 1'000'000)) << "sample " << expected;
    }
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(consumer.empty());
}

}  // namespace
}  // namespace orvane
