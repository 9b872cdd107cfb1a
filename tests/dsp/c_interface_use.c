/* Uses every function of the engine interface from C, so the header stays valid C. */
#include "dsp/orvane_dsp.h"

int orvane_c_round_trip(void) {
  float left[64] = {0};
  float right[64] = {0};
  DspEngine* engine = orvane_create();
  int32_t clip;
  if (engine == 0) return -1;
  left[3] = 4.0f;
  orvane_set_params(engine, 22.5f, 0.6f, 0.5f, 0.0f, 0, 0, 1, 1, 80.0f, 0.35f, 0, 0.0f);
  orvane_set_sample_rate(engine, 48000.0, 64);
  orvane_process(engine, left, right, 64);
  clip = orvane_get_clip(engine);
  if (!(orvane_get_vbass_level(engine) > 0.0f)) clip = -2;
  orvane_destroy(engine);
  return clip;
}
