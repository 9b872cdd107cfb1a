/*
 * Exercises a bounded channel. make_bounded_channel returns a copyable sender and a receiver that
 * share one queue of fixed capacity. The receiver sees disconnected only after the queue is
 * drained and every sender copy is gone. Senders see disconnected once the receiver is gone. Each
 * operation comes in non-blocking, blocking and timed forms, which report full, empty, timeout or
 * disconnected as an error value.
 */
#include "shared/bounded_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, HoldsCapacityItemsInOrderThenReportsFull) {
  auto [tx, rx] = make_bounded_channel<int>(3);
  // Three sends fill capacity 3 exactly, so the fourth is refused as full.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.try_send(i));
  EXPECT_EQ(tx.try_send(9).error(), ChannelError::full);
  EXPECT_EQ(rx.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.try_recv().value(), i);
  EXPECT_EQ(rx.try_recv().error(), ChannelError::empty);
  EXPECT_EQ(rx.size(), 0u);
}

TEST(BoundedChannel, FailedTrySendLeavesTheValueWithTheCaller) {
  auto [tx, rx] = make_bounded_channel<std::string>(1);
  ASSERT_TRUE(tx.try_send(std::string("first")));
  std::string second = "second";
  // The refused send does not consume the moved string, and the caller still holds "second".
  EXPECT_EQ(tx.try_send(std::move(second)).error(), ChannelError::full);
  EXPECT_EQ(second, "second");
}

TEST(BoundedChannel, ReceiverDrainsThenSeesDisconnectedWhenEverySenderIsGone) {
  auto [tx, rx] = make_bounded_channel<int>(4);
  {
    Sender<int> clone = tx;
    ASSERT_TRUE(clone.try_send(1));
    // At the end of this scope both clone and gone are destroyed. The moved-from tx no longer
    // counts as a sender.
    Sender<int> gone = std::move(tx);
  }
  EXPECT_EQ(rx.try_recv().value(), 1);
  // The queued item is still delivered first, and only then does the empty queue read as
  // disconnected.
  EXPECT_EQ(rx.try_recv().error(), ChannelError::disconnected);
  EXPECT_EQ(rx.recv().error(), ChannelError::disconnected);
  EXPECT_EQ(rx.recv_for(1s).error(), ChannelError::disconnected);
}

TEST(BoundedChannel, OneRemainingCloneKeepsTheChannelConnected) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  Sender<int> clone = tx;
  { Sender<int> dropped = std::move(tx); }
  // One live sender remains, so the empty queue reads as empty, not disconnected.
  EXPECT_EQ(rx.try_recv().error(), ChannelError::empty);
  ASSERT_TRUE(clone.try_send(5));
  EXPECT_EQ(rx.recv().value(), 5);
}

TEST(BoundedChannel, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = make_bounded_channel<Signal>(1);
  { Receiver<Signal> gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(Signal{}).error(), ChannelError::disconnected);
  // The blocking send returns at once instead of waiting for room that can never appear.
  EXPECT_EQ(tx.send(Signal{}).error(), ChannelError::disconnected);
  EXPECT_EQ(tx.send_for(Signal{}, 1s).error(), ChannelError::disconnected);
}

TEST(BoundedChannel, TimedOperationsTimeOut) {
  auto [tx, rx] = make_bounded_channel<Signal>(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(20ms).error(), ChannelError::timeout);
  // The timed receive waits the full 20 ms before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  ASSERT_TRUE(tx.try_send(Signal{}));
  // The one slot is full, so the timed send times out.
  EXPECT_EQ(tx.send_for(Signal{}, 20ms).error(), ChannelError::timeout);
}

TEST(BoundedChannel, BlockedReceiverWakesOnSendAndOnLastSenderLeaving) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  // The thread owns the only sender. When the thread ends, the sender is destroyed, which wakes
  // the second recv with disconnected.
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(tx.try_send(7));
    std::this_thread::sleep_for(20ms);
  });
  EXPECT_EQ(rx.recv().value(), 7);
  EXPECT_EQ(rx.recv().error(), ChannelError::disconnected);
  sender.join();
}

TEST(BoundedChannel, BlockedSenderWakesWhenRoomAppearsAndWhenTheReceiverLeaves) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  std::thread receiver([rx = std::move(rx)]() mutable {
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    std::this_thread::sleep_for(20ms);
  });
  // Blocks until the receiver takes 1 and frees the slot.
  EXPECT_TRUE(tx.send(2));
  ASSERT_TRUE(tx.send(3));  // fills the slot again; nobody takes it
  // The slot holds 3 and the receiver takes nothing more. This send waits until the receiver
  // thread ends and then reports disconnected.
  EXPECT_EQ(tx.send(4).error(), ChannelError::disconnected);
  receiver.join();
}

// Several producers send numbered items through a small channel with every kind of send;
// the receiver checks that each producer's items arrive complete and in order.
TEST(BoundedChannel, ManyProducersDeliverEveryItemOnceAndInOrderPerProducer) {
  constexpr int producers = 4;
  constexpr int per_producer = 20000;
  // Capacity 8 against 80000 items keeps the producers blocked or retrying most of the time.
  auto [tx, rx] = make_bounded_channel<std::pair<int, int>>(8);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([p, tx]() mutable {
      for (int i = 0; i < per_producer; ++i) {
        std::pair<int, int> item{p, i};
        switch (i % 3) {
          case 0:
            ASSERT_TRUE(tx.send(item));
            break;
          case 1:
            while (!tx.try_send(std::pair<int, int>(item))) std::this_thread::yield();
            break;
          default:
            while (!tx.send_for(item, 1ms)) {
            }
        }
      }
    });
  }
  { Sender<std::pair<int, int>> last = std::move(tx); }
  std::vector<int> next(producers, 0);
  int received = 0;
  for (;;) {
    // Alternates blocking and timed receives. A timeout only means every producer was slow, so the
    // loop retries.
    auto item = (received % 2 == 0) ? rx.recv() : rx.recv_for(50ms);
    if (!item) {
      if (item.error() == ChannelError::timeout) continue;
      ASSERT_EQ(item.error(), ChannelError::disconnected);
      break;
    }
    auto [p, i] = *item;
    // Items from one producer must arrive in the order they were sent, with none skipped.
    ASSERT_EQ(i, next[p]) << "producer " << p;
    ++next[p];
    ++received;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received, producers * per_producer);
  for (int p = 0; p < producers; ++p) EXPECT_EQ(next[p], per_producer);
}

TEST(BoundedChannel, ZeroCapacityIsRefused) {
  // A channel with no room at all is refused with std::invalid_argument.
  EXPECT_THROW(make_bounded_channel<Signal>(0), std::invalid_argument);
}

}  // namespace
}  // namespace orvane
