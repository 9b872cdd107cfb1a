#!/usr/bin/env bash
# Decoding throughput of the playback decoder (into prebuffer rings that another thread reads)
# against `ffmpeg -f f32le -ac 2` into nothing, on the same five-minute files in one run; then
# the time from a load and from a seek to playback-ready on the FLAC, and the memory.
# Usage: bench/playback/decode_vs_ffmpeg.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bench="${1:-$top/build}/bench/playback/playback_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

source="aevalsrc=0.4*sin(2*PI*(220+20*sin(t))*t)|0.4*sin(2*PI*(330+30*sin(t))*t):s=44100:d=300"
ffmpeg -nostdin -v error -f lavfi -i "$source" -c:a pcm_s16le "$dir/five.wav"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a flac "$dir/five.flac"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a libmp3lame -b:a 192k "$dir/five.mp3"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a aac -b:a 192k "$dir/five.m4a"

best_of_three() { # command...
  local best=
  for _ in 1 2 3; do
    local t
    t=$("$@")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
ours() { "$bench" decode "$1" | cut -d' ' -f1; }
theirs() {
  local start end
  start=$(date +%s.%N)
  ffmpeg -nostdin -v quiet -i "$1" -f f32le -ac 2 - >/dev/null
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.4f\", $end - $start}"
}

printf '%-6s %10s %10s %8s\n' file ours_s ffmpeg_s ratio
for ext in wav flac mp3 m4a; do
  o=$(best_of_three ours "$dir/five.$ext")
  f=$(best_of_three theirs "$dir/five.$ext")
  printf '%-6s %10.4f %10.4f %8.2f\n' "$ext" "$o" "$f" "$(awk "BEGIN{print $f / $o}")"
done
echo "(ratio = ffmpeg time / our time; goal at least 0.9)"
"$bench" ready "$dir/five.flac"
