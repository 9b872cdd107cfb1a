#pragma once

#include <memory>
#include <mutex>

#include "shared/params.h"

namespace orvane {

// The one current parameter set, shared by the commands, the audio thread and the output
// callback. Everyone but the output callback locks `mutex` with a blocking lock; the callback
// only tries it and keeps its own snapshot when the try fails.
struct SharedParams {
    std::mutex mutex;
    Params params;
};

}  // namespace orvane
