/*
 * Checks EngineHandle, a shared holder of an engine behind a lock. lock() and try_lock() return
 * access objects. Their engine() is null when the handle holds no engine, or, for try_lock, when
 * another thread holds the lock.
 */
#include "shared/engine_handle.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(EngineHandle, WithoutAnEngineEveryAccessIsNull) {
  auto handle = std::make_shared<EngineHandle>(nullptr);
  EXPECT_FALSE(handle->has_engine());
  EXPECT_EQ(handle->lock().engine(), nullptr);
  const auto access = handle->try_lock();
  // Without an engine, try_lock still takes the lock. Only the engine pointer is null.
  EXPECT_TRUE(access.owns_lock());
  EXPECT_EQ(access.engine(), nullptr);
}

TEST(EngineHandle, TryLockGivesNothingWhileAnotherThreadHoldsTheLock) {
  auto handle = make_engine_handle();
  ASSERT_TRUE(handle->has_engine());
  std::promise<void> locked, release;
  // The holder thread keeps the lock until the main thread fulfils the release promise.
  std::thread holder([&] {
    const auto access = handle->lock();
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  const auto busy = handle->try_lock();
  // A busy handle gives an access object without the lock and with a null engine, instead of
  // blocking.
  EXPECT_FALSE(busy.owns_lock());
  EXPECT_EQ(busy.engine(), nullptr);
  release.set_value();
  holder.join();
  EXPECT_NE(handle->try_lock().engine(), nullptr);
}

// The callback's copy keeps the engine alive after the application's holder is gone;
// the engine is destroyed with the last copy (checked by the leak sanitizer).
TEST(EngineHandle, EngineLivesAsLongAsAnyHolder) {
  auto app_holder = make_engine_handle();
  auto callback_holder = app_holder;
  {
    const auto access = app_holder->lock();
    orvane_set_sample_rate(access.engine(), 48000.0, 1024);
  }
  // Drops the application's copy; callback_holder still keeps the engine alive.
  app_holder.reset();
  std::vector<float> left(64, 4.0f), right(64, 4.0f);
  const auto access = callback_holder->try_lock();
  ASSERT_NE(access.engine(), nullptr);
  orvane_process(access.engine(), left.data(), right.data(), 64);
  // The loud input of 4.0 in every sample makes the clip flag read 1.
  EXPECT_EQ(orvane_get_clip(access.engine()), 1);
}

}  // namespace
}  // namespace orvane
