#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "dsp/orvane_dsp.h"
#include "shared/realtime.h"

namespace orvane {

// The one shared owner of the one DSP engine. Hold it as std::shared_ptr<EngineHandle>:
// when the last holder lets it go, the engine is destroyed with orvane_destroy. The engine
// pointer may be null (creation failed) and then stays null for the whole run. The mutex
// is the only serialisation of engine calls.
class EngineHandle {
 public:
  // Access to the engine while the lock is held; the lock goes with the Access. engine()
  // is null when the lock was not taken (a failed try) or when there is no engine; either
  // way, skip the engine call.
  class Access {
   public:
    ORVANE_REALTIME DspEngine* engine() const { return lock_.owns_lock() ? engine_ : nullptr; }
    ORVANE_REALTIME bool owns_lock() const { return lock_.owns_lock(); }

   private:
    friend class EngineHandle;
    Access(DspEngine* engine, std::unique_lock<std::mutex> lock)
        : engine_(engine), lock_(std::move(lock)) {}
    DspEngine* engine_;
    std::unique_lock<std::mutex> lock_;
  };

  // Takes ownership of `engine`, which may be null.
  explicit EngineHandle(DspEngine* engine) noexcept : engine_(engine) {}
  ~EngineHandle() { orvane_destroy(engine_); }
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;

  // Waits for the lock. Not for the audio callback.
  Access lock();

  // Takes the lock only if it is free at once; never waits, never allocates.
  ORVANE_REALTIME Access try_lock();

  // Whether there is an engine at all; the pointer never changes, so no lock is needed.
  bool has_engine() const { return engine_ != nullptr; }

 private:
  DspEngine* const engine_;
  std::mutex mutex_;
};

// Creates the engine and the shared handle around it, also when creation fails.
std::shared_ptr<EngineHandle> make_engine_handle();

}  // namespace orvane
