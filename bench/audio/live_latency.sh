#!/bin/sh
# Usage: live_latency.sh [seconds per phase, default 6] [build folder, default build]
# Prints the added latency of the live path and of module-loopback between the same sinks,
# their ratio, the audio path's CPU per second of audio and the number of underrun lines.
set -eu
seconds=${1:-6}
build=${2:-build}
exec "$build/bench/audio/bench_live_latency" "$seconds"
