/*
 * Implements the flat C interface by forwarding each call to the orvane::dsp engine functions on
 * the given engine. Creation and sample-rate preparation catch every exception so that none leaves
 * through C, and the meter reads return engine fields directly.
 */
#include "dsp/orvane_dsp.h"

#include <new>

#include "dsp/dsp_engine.h"

extern "C" {

DspEngine* orvane_create(void) {
  try {
    // The nothrow form of new gives null instead of throwing, and engine_init runs only when the
    // allocation succeeded.
    auto* engine = new (std::nothrow) DspEngine;
    if (engine != nullptr) orvane::dsp::engine_init(*engine);
    return engine;
  } catch (...) {
    return nullptr;
  }
}

void orvane_destroy(DspEngine* engine) { delete engine; }

void orvane_set_sample_rate(DspEngine* engine, double sample_rate, int32_t block_frames_hint) {
  (void)block_frames_hint;
  try {
    orvane::dsp::engine_prepare(*engine, sample_rate);
  } catch (...) {
    // Without delay storage the engine stays unprepared and passes audio through.
  }
}

void orvane_set_params(DspEngine* engine, float angle, float distance, float expansion,
                       float clarity, int32_t mode, int32_t bypass, int32_t head_size,
                       int32_t v_bass_on, float v_bass_freq, float v_bass_weight,
                       int32_t mid_comp_on, float mid_comp_amount) {
  // The twelve arguments fill ParamBlock in declaration order, and each 32-bit flag becomes a bool
  // by comparison with zero.
  orvane::dsp::copy_params(
      *engine, orvane::dsp::ParamBlock{angle, distance, expansion, clarity, mode, bypass != 0,
                                       head_size, v_bass_on != 0, v_bass_freq, v_bass_weight,
                                       mid_comp_on != 0, mid_comp_amount});
}

void orvane_process(DspEngine* engine, float* left, float* right, int32_t frames) {
  orvane::dsp::engine_process(*engine, left, right, frames);
}

int32_t orvane_get_clip(const DspEngine* engine) { return engine->clip_hold > 0 ? 1 : 0; }

float orvane_get_vbass_level(const DspEngine* engine) { return engine->v_bass_level; }

}
