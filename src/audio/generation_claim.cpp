/*
 * Draws and preparations are serialised against abandonment under one mutex: each either finishes
 * before abandon() sets the flag, or sees the flag and does nothing.
 */
#include "audio/generation_claim.h"

#include "audio/audio_generation.h"

namespace orvane {

std::optional<std::uint64_t> GenerationClaim::draw() {
    std::lock_guard guard(mutex_);
    if (abandoned_) return std::nullopt;
    // Returns the value after the increment: a counter at 7 becomes 8, and 8 is returned.
    return AUDIO_GENERATION.fetch_add(1, std::memory_order_seq_cst) + 1;
}

bool GenerationClaim::prepare(const std::function<void()>& preparation) {
    std::lock_guard guard(mutex_);
    if (abandoned_) return false;
    preparation();
    return true;
}

void GenerationClaim::abandon() {
    std::lock_guard guard(mutex_);
    abandoned_ = true;
}

}  // namespace orvane
