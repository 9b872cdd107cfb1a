#pragma once

// A bounded multi-producer channel of fixed capacity.
//
// The items live in a lock-free ring of slots, each with its own sequence number (the
// classic bounded MPMC queue), so try_send and try_recv never take a lock and never wait:
// audio callbacks may call them. The blocking and timed operations wait on a futex word that
// every successful operation advances; a waker calls into the kernel only when a waiter has
// announced itself, and it never blocks.
//
// Disconnection: when the last Sender is gone, receives drain what is left and then report
// `disconnected`; when the Receiver is gone, every send reports `disconnected`.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "shared/realtime.h"

namespace orvane {

// The item of a channel that carries no data (stop and wake signals).
struct Signal {};

enum class ChannelError {
  full,          // try_send: no free slot
  empty,         // try_recv: nothing waiting
  timeout,       // send_for / recv_for: the time ran out
  disconnected,  // the other side is gone (for receives: and nothing is left)
};

namespace channel_detail {

// A 32-bit word that waiters sleep on until it changes.
class WakeWord {
 public:
  std::uint32_t current() const { return value_.load(std::memory_order_seq_cst); }

  // Never blocks: a kernel call happens only when somebody waits.
  ORVANE_REALTIME void advance_and_wake() {
    value_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) {
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
    }
  }

  void announce_waiter() { waiters_.fetch_add(1, std::memory_order_seq_cst); }
  void withdraw_waiter() { waiters_.fetch_sub(1, std::memory_order_seq_cst); }

  // Sleeps while the word still holds `seen`, at most `timeout` (none: no limit).
  void wait_while_unchanged(std::uint32_t seen, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAIT_PRIVATE, seen,
            timeout, nullptr, 0);
  }

 private:
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> value_{0};
  std::atomic<std::uint32_t> waiters_{0};
};

template <class T>
class ChannelCore {
 public:
  explicit ChannelCore(std::size_t capacity)
      : capacity_(capacity), slot_count_(capacity + 1), slots_(std::make_unique<Slot[]>(slot_count_)) {
    for (std::size_t i = 0; i < slot_count_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  }

  ~ChannelCore() {
    while (pop()) {
    }
  }

  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  // Moves from `value` only when it succeeds.
  ORVANE_REALTIME std::expected<void, ChannelError> try_send(T& value) {
    if (!receiver_alive_.load(std::memory_order_acquire)) return std::unexpected(ChannelError::disconnected);
    if (!push(value)) return std::unexpected(ChannelError::full);
    items_.advance_and_wake();
    return {};
  }

  ORVANE_REALTIME std::expected<T, ChannelError> try_recv() {
    if (auto item = pop()) {
      room_.advance_and_wake();
      return std::move(*item);
    }
    if (senders_.load(std::memory_order_acquire) == 0) {
      // A last send may have landed between the pop and the load.
      if (auto item = pop()) {
        room_.advance_and_wake();
        return std::move(*item);
      }
      return std::unexpected(ChannelError::disconnected);
    }
    return std::unexpected(ChannelError::empty);
  }

  template <class Deadline>
  std::expected<void, ChannelError> send_until(T& value, const Deadline& deadline) {
    return wait_for_success(room_, deadline, [&] { return try_send(value); }, ChannelError::full);
  }

  template <class Deadline>
  std::expected<T, ChannelError> recv_until(const Deadline& deadline) {
    return wait_for_success(items_, deadline, [&] { return try_recv(); }, ChannelError::empty);
  }

  std::size_t size() const {
    const std::size_t tail = enqueue_position_.load(std::memory_order_acquire);
    const std::size_t head = dequeue_position_.load(std::memory_order_acquire);
    return tail > head ? tail - head : 0;
  }

  std::size_t capacity() const { return capacity_; }

  void add_sender() { senders_.fetch_add(1, std::memory_order_relaxed); }

  void drop_sender() {
    if (senders_.fetch_sub(1, std::memory_order_acq_rel) == 1) items_.advance_and_wake();
  }

  void drop_receiver() {
    receiver_alive_.store(false, std::memory_order_release);
    room_.advance_and_wake();
  }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence{0};
    alignas(T) unsigned char storage[sizeof(T)];
  };

  ORVANE_REALTIME bool push(T& value) {
    std::size_t position = enqueue_position_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position % slot_count_];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
      if (lag == 0) {
        const std::size_t head = dequeue_position_.load(std::memory_order_acquire);
        if (position >= head && position - head >= capacity_) return false;
        if (enqueue_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          ::new (static_cast<void*>(slot.storage)) T(std::move(value));
          slot.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lag < 0) {
        return false;
      } else {
        position = enqueue_position_.load(std::memory_order_relaxed);
      }
    }
  }

  ORVANE_REALTIME std::optional<T> pop() {
    std::size_t position = dequeue_position_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position % slot_count_];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::ptrdiff_t>(sequence - (position + 1));
      if (lag == 0) {
        if (dequeue_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          T* item = std::launder(reinterpret_cast<T*>(slot.storage));
          std::optional<T> taken(std::move(*item));
          item->~T();
          slot.sequence.store(position + slot_count_, std::memory_order_release);
          return taken;
        }
      } else if (lag < 0) {
        return std::nullopt;
      } else {
        position = dequeue_position_.load(std::memory_order_relaxed);
      }
    }
  }

  // Retries `attempt` until it succeeds, fails for another reason than `busy`, or the
  // deadline passes. The word is read before each attempt, so a change that lands after a
  // failed attempt ends the sleep at once and no wake-up is lost.
  template <class Deadline, class Attempt>
  static auto wait_for_success(WakeWord& word, const Deadline& deadline, Attempt attempt, ChannelError busy)
      -> decltype(attempt()) {
    word.announce_waiter();
    for (;;) {
      const std::uint32_t seen = word.current();
      auto result = attempt();
      if (result || result.error() != busy) {
        word.withdraw_waiter();
        return result;
      }
      timespec remaining{};
      const timespec* limit = nullptr;
      if constexpr (!std::is_same_v<Deadline, std::nullptr_t>) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
          word.withdraw_waiter();
          return std::unexpected(ChannelError::timeout);
        }
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        remaining.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
        remaining.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        limit = &remaining;
      }
      word.wait_while_unchanged(seen, limit);
    }
  }

  const std::size_t capacity_;
  const std::size_t slot_count_;  // one spare slot keeps the sequence numbers unambiguous
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::size_t> enqueue_position_{0};
  alignas(64) std::atomic<std::size_t> dequeue_position_{0};
  alignas(64) WakeWord items_;  // advanced by sends and by the last sender leaving
  WakeWord room_;               // advanced by receives and by the receiver leaving
  std::atomic<std::size_t> senders_{1};
  std::atomic<bool> receiver_alive_{true};
};

}  // namespace channel_detail

// The sending end; copy it to get another sender of the same channel.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Never waits. On failure `value` is left untouched, so the caller keeps it.
  ORVANE_REALTIME std::expected<void, ChannelError> try_send(T&& value) { return core_->try_send(value); }
  ORVANE_REALTIME std::expected<void, ChannelError> try_send(const T& value) {
    T copy(value);
    return core_->try_send(copy);
  }

  // Waits while the channel is full.
  std::expected<void, ChannelError> send(T value) { return core_->send_until(value, nullptr); }

  template <class Rep, class Period>
  std::expected<void, ChannelError> send_for(T value, std::chrono::duration<Rep, Period> timeout) {
    return core_->send_until(value, std::chrono::steady_clock::now() + timeout);
  }

  std::size_t size() const { return core_->size(); }

 private:
  void release() {
    if (core_) core_->drop_sender();
    core_.reset();
  }

  std::shared_ptr<channel_detail::ChannelCore<T>> core_;
};

// The one receiving end.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  ORVANE_REALTIME std::expected<T, ChannelError> try_recv() { return core_->try_recv(); }

  // Waits until an item arrives or every sender is gone.
  std::expected<T, ChannelError> recv() { return core_->recv_until(nullptr); }

  template <class Rep, class Period>
  std::expected<T, ChannelError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return core_->recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // The number of items waiting.
  std::size_t size() const { return core_->size(); }

 private:
  void release() {
    if (core_) core_->drop_receiver();
    core_.reset();
  }

  std::shared_ptr<channel_detail::ChannelCore<T>> core_;
};

template <class T>
struct ChannelEnds {
  Sender<T> sender;
  Receiver<T> receiver;
};

// A channel that holds at most `capacity` items (at least 1).
template <class T>
ChannelEnds<T> make_bounded_channel(std::size_t capacity) {
  if (capacity == 0) throw std::invalid_argument("a bounded channel needs a capacity of at least 1");
  auto core = std::make_shared<channel_detail::ChannelCore<T>>(capacity);
  return ChannelEnds<T>{Sender<T>(core), Receiver<T>(core)};
}

}  // namespace orvane
