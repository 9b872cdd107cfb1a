#!/usr/bin/env bash
# Throughput of the engine (every feature on) against sox running nine stereo biquad
# effects (the same eighteen second-order sections) on the same 60 s of 48 kHz stereo
# noise, raw 32-bit floats in and out of files on both sides.
#   bench/dsp_vs_sox.sh [BUILD_DIR]      (default: build)
set -euo pipefail
export LC_ALL=C

build_dir=${1:-build}
engine="$build_dir/bench/dsp/dsp_raw_process"
[ -x "$engine" ] || { echo "no $engine: build the benchmarks first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

# Files in memory when possible, so that disk writes do not blur the comparison.
tmp_root=/dev/shm
[ -d "$tmp_root" ] && [ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/orvane-dsp-vs-sox.XXXXXX")
trap 'rm -rf "$work"' EXIT
rate=48000
seconds=60
frames=$((rate * seconds))
raw=(-t raw -e floating-point -b 32 -r "$rate" -c 2)

sox -q -n "${raw[@]}" "$work/noise.f32" synth "$seconds" whitenoise vol 0.25

# A Butterworth low-pass at a quarter of the rate, nine times over.
biquads=()
for _ in $(seq 9); do biquads+=(biquad 0.2929 0.5858 0.2929 1 0 0.1716); done

seconds_of() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

best_of_seven() {
  local best="" t
  for _ in 1 2 3 4 5 6 7; do
    rm -f "$work/engine.f32" "$work/sox.f32"
    t=$(seconds_of "$@")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

engine_s=$(best_of_seven "$engine" "$work/noise.f32" "$work/engine.f32" "$rate")
sox_s=$(best_of_seven sox -q "${raw[@]}" "$work/noise.f32" "${raw[@]}" "$work/sox.f32" "${biquads[@]}")

mfps() { awk -v f="$frames" -v s="$1" 'BEGIN { printf "%.2f", f / s / 1e6 }'; }
engine_fps=$(mfps "$engine_s")
sox_fps=$(mfps "$sox_s")
ratio=$(awk -v e="$engine_s" -v s="$sox_s" 'BEGIN { printf "%.2f", s / e }')
echo "engine, every feature on: ${engine_s} s  ${engine_fps} M frames/s"
echo "sox, 9 stereo biquads:    ${sox_s} s  ${sox_fps} M frames/s"
echo "throughput ratio engine/sox: ${ratio}"
