#!/usr/bin/env bash
# Builds the fuzz targets with clang 16 in build-fuzz/ and runs each for SECONDS, one after
# the other, starting from its seed corpus in bench/fuzz/corpus/<name>/.
# Usage: bench/fuzz/run.sh SECONDS [NAME...]   (NAME: a target without "fuzz_", default all)
# New inputs go to build-fuzz/corpus/<name>/, never into the seeds; an input that makes a
# target fail is kept as build-fuzz/findings/<name>-crash-<hash> (or leak-, timeout-, oom-).
# Exits non-zero when a target failed, after running all of them.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: bench/fuzz/run.sh SECONDS [NAME...]" >&2
  exit 2
fi
seconds=$1; shift
build=build-fuzz

cmake -S bench/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in bench/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    names+=("${name#fuzz_}")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer) && export ASAN_SYMBOLIZER_PATH=$symbolizer
# An input that runs for minutes is a hang; the limit stays far above what a loaded machine
# makes of the milliseconds that one input takes.
status=0
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/findings"
  echo "== fuzz_$name for ${seconds}s =="
  if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=300 -report_slow_units=60 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "bench/fuzz/corpus/$name" \
       > "$build/fuzz_$name.log" 2>&1; then
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$build/fuzz_$name.log"
  else
    echo "fuzz_$name failed; its log is $build/fuzz_$name.log:"
    tail -n 60 "$build/fuzz_$name.log"
    status=1
  fi
done
exit $status
