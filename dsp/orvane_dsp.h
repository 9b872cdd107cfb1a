/*
 * ORVANE crosstalk-cancellation engine: a flat C interface over an opaque engine pointer.
 *
 * Calling order on one engine: orvane_create once; orvane_set_sample_rate before the first
 * orvane_process and whenever the output rate changes (every call fully re-prepares the
 * engine); orvane_set_params at any time (it takes effect at the next orvane_process);
 * orvane_process any number of times; the two meter reads at any time; orvane_destroy once.
 *
 * Threads: the engine has no lock of its own; the caller never lets two calls on one
 * engine overlap. orvane_set_params and orvane_process run on the audio callback thread
 * every block: they never allocate, lock, wait or do I/O. orvane_get_clip and
 * orvane_get_vbass_level are constant-time reads, safe on any thread under the caller's
 * lock. orvane_create, orvane_destroy and orvane_set_sample_rate allocate or free memory
 * and must not run on the audio callback thread.
 *
 * orvane_process sets flush-to-zero and denormals-are-zero in the calling thread's MXCSR
 * at the start of every block and leaves them set.
 *
 * Flags are 32-bit integers, true when non-zero. No exception leaves these functions and
 * no memory changes owner across them.
 */
#ifndef ORVANE_DSP_H
#define ORVANE_DSP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DspEngine DspEngine;

/* A new engine prepared for nothing yet, or null when it cannot be allocated. */
DspEngine* orvane_create(void);

/* Releases the engine; null does nothing. */
void orvane_destroy(DspEngine* engine);

/* Prepares the engine for sample_rate Hz: clears the delay lines, resets ramps and meters
 * and forces a full filter redesign at the next block. block_frames_hint is not used:
 * blocks of any length are processed. When the rate is not above 0 and up to 1 MHz, or
 * the delay storage cannot be allocated, the engine passes audio through unprocessed
 * until a later call succeeds. */
void orvane_set_sample_rate(DspEngine* engine, double sample_rate, int32_t block_frames_hint);

/* Stores the twelve parameters; nothing is computed until the next orvane_process. */
void orvane_set_params(DspEngine* engine, float angle, float distance, float expansion,
                       float clarity, int32_t mode, int32_t bypass, int32_t head_size,
                       int32_t v_bass_on, float v_bass_freq, float v_bass_weight,
                       int32_t mid_comp_on, float mid_comp_amount);

/* Processes frames samples of the planar left and right channels in place. A count of 0
 * or below is an empty block. Before the first orvane_set_sample_rate the block passes
 * through untouched. */
void orvane_process(DspEngine* engine, float* left, float* right, int32_t frames);

/* 1 while a clip is being held (half a second after the last clipped block), else 0. */
int32_t orvane_get_clip(const DspEngine* engine);

/* The smoothed sub-bass level, 0 to 1. */
float orvane_get_vbass_level(const DspEngine* engine);

#ifdef __cplusplus
}
#endif

#endif
