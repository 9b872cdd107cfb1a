/*
 * Turns each filled interleaved stereo block into the output. It splits the block into the state's
 * left and right with the pre-gain, refreshes the parameter snapshot if its lock is free, runs the
 * engine under a try-lock, then interleaves back with guarding. Locks are only tried, never waited
 * on, so a busy command side costs at most stale parameters or one dry block.
 */
#include "audio/block_output.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "audio/callback_line.h"
#include "audio/file_lines.h"

namespace orvane {
namespace {

ORVANE_REALTIME void split_with_pre_gain(OutputCallbackState& state, std::span<const float> block) {
  // A trailing odd sample is ignored: 513 samples give 256 frames.
  const std::size_t frames = block.size() / 2;
  state.left.resize(frames);
  state.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    state.left[i] = block[2 * i] * output_pre_gain;
    state.right[i] = block[2 * i + 1] * output_pre_gain;
  }
}

ORVANE_REALTIME void refresh_params_snapshot(OutputCallbackState& state) {
  if (!state.params) return;
  // When the command side holds the mutex, this block keeps the previous snapshot instead of
  // waiting.
  std::unique_lock lock(state.params->mutex, std::try_to_lock);
  if (lock.owns_lock()) state.params_snapshot = state.params->params;
}

ORVANE_REALTIME void pass_params(DspEngine* engine, const Params& p) {
  orvane_set_params(engine, p.angle, p.distance, p.expansion, p.clarity, p.mode, p.bypass ? 1 : 0, p.head_size,
                    p.v_bass_on ? 1 : 0, p.v_bass_freq, p.v_bass_weight, p.mid_comp_on ? 1 : 0, p.mid_comp_amount);
}

// True when the engine's lock was taken (also with no engine); false leaves the block dry.
ORVANE_REALTIME bool run_engine(OutputCallbackState& state) {
  if (!state.engine) return true;
  const EngineHandle::Access access = state.engine->try_lock();
  if (!access.owns_lock()) {
    // Prints on callbacks 1, 101, 201, and so on, so a lasting contention prints one line in a
    // hundred.
    if (state.cb_count % 100 == 1) {
      CallbackLine().text("[ORVANE] DIAG: engine try_lock FAILED cb#").number(state.cb_count)
          .text(" — passing dry").print();
    }
    return false;
  }
  // A held lock with no engine inside still reports true, and left and right stay as the pre-gain
  // copy.
  if (DspEngine* engine = access.engine()) {
    pass_params(engine, state.params_snapshot);
    orvane_process(engine, state.left.data(), state.right.data(), static_cast<std::int32_t>(state.left.size()));
  }
  return true;
}

ORVANE_REALTIME float guard(float sample) {
  if (!std::isfinite(sample)) return 0.0f;
  return sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
}

// Writes the guarded block and returns how many samples were infinite or NaN.
ORVANE_REALTIME std::uint64_t write_guarded(const OutputCallbackState& state, std::span<float> block) {
  std::uint64_t non_finite = 0;
  for (std::size_t i = 0; i < state.left.size(); ++i) {
    // Counted before guard, so the report sees the engine's own NaN and infinity, which guard then
    // writes as 0.
    non_finite += !std::isfinite(state.left[i]);
    non_finite += !std::isfinite(state.right[i]);
    block[2 * i] = guard(state.left[i]);
    block[2 * i + 1] = guard(state.right[i]);
  }
  return non_finite;
}

}  // namespace

ORVANE_REALTIME void process_and_output(OutputCallbackState& state, std::span<float> block) {
  split_with_pre_gain(state, block);
  refresh_params_snapshot(state);
  // Taken from left only, before the engine changes it in place, so the DEV-INPUT line compares
  // one channel before and after.
  const float peak_pre = peak(state.left);
  const bool dsp_ran = run_engine(state);
  if (!state.file_active && state.cb_count % 200 == 0) {
    CallbackLine()
        .text("[ORVANE] DEV-INPUT cb#").number(state.cb_count)
        .text(": peak_pre=").decimals(peak_pre, 4)
        .text(" peak_post=").decimals(peak(state.left), 4)
        .text(" bypass=").flag(state.params_snapshot.bypass)
        .text(" dsp_ran=").flag(dsp_ran)
        .text(" pending_frames=").number(state.pending.size() / 2)
        .print();
  }
  const std::uint64_t non_finite = write_guarded(state, block);
  // peak(block) reads the guarded values here, so it never exceeds 1.
  if (state.file_active && file_lines_due(state)) {
    CallbackLine()
        .text("[ORVANE] FILE-CB#").number(state.file_cb)
        .text(" peak_post_eng=").decimals(peak(block), 5)
        .text(" inf_count=").number(non_finite)
        .text(" frames_needed=").number(block.size() / 2)
        .print();
  }
}

}  // namespace orvane
