#!/usr/bin/env bash
# Builds and runs the comparison of our sample-rate converter against libsoxr (high quality):
# throughput and its ratio on six conversions, and our stopband rejection and passband ripple.
# It builds the way the program is built by default (RelWithDebInfo).
# Usage: bench/resampler/compare_soxr.sh [build folder, default build-bench]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target bench_resampler_vs_soxr >/dev/null
exec "$build/bench/resampler/bench_resampler_vs_soxr"
