/*
 * lock waits for the engine mutex, and try_lock makes one attempt that does not wait; both move
 * the lock into an Access. make_engine_handle wraps whatever orvane_create returns, null included.
 */
#include "shared/engine_handle.h"

namespace orvane {

EngineHandle::Access EngineHandle::lock() { return Access(engine_, std::unique_lock(mutex_)); }

ORVANE_REALTIME EngineHandle::Access EngineHandle::try_lock() {
  // With try_to_lock the unique_lock may own nothing, and the Access then gives a null engine.
  return Access(engine_, std::unique_lock(mutex_, std::try_to_lock));
}

std::shared_ptr<EngineHandle> make_engine_handle() {
  return std::make_shared<EngineHandle>(orvane_create());
}

}  // namespace orvane
