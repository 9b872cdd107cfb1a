#!/usr/bin/env bash
# Decoding throughput of the playback decoder (opening the file and decoding it into a prebuffer
# ring that another thread reads) against `ffmpeg -threads 1 -f f32le -ac 2` into nothing, on the
# same five-minute 44.1 kHz stereo files in one run. Both are timed the same way: the wall time
# of the whole process, start-up included; the two take turns, and each figure is the fastest
# of five runs. Then the time from a load and from a seek to playback-ready on the FLAC, and the
# memory. Usage: bench/playback/decode_vs_ffmpeg.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bench="${1:-$top/build}/bench/playback/playback_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=5

source="aevalsrc=0.4*sin(2*PI*(220+20*sin(t))*t)|0.4*sin(2*PI*(330+30*sin(t))*t):s=44100:d=300"
ffmpeg -nostdin -v error -f lavfi -i "$source" -c:a pcm_s16le "$dir/five.wav"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a flac "$dir/five.flac"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a libmp3lame -b:a 192k "$dir/five.mp3"
ffmpeg -nostdin -v error -i "$dir/five.wav" -c:a aac -b:a 192k "$dir/five.m4a"

seconds() { # command... : the wall time of the command in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.4f\", $end - $start}"
}
ours() { "$bench" decode "$1"; }
theirs() { ffmpeg -nostdin -v quiet -threads 1 -i "$1" -f f32le -ac 2 -; }
smaller() { awk "BEGIN{print ($2 < $1) ? $2 : $1}"; }

printf '%-6s %10s %10s %8s\n' file ours_s ffmpeg_s ratio
lowest=999
for ext in wav flac mp3 m4a; do
  o=999 f=999
  for _ in $(seq "$runs"); do
    o=$(smaller "$o" "$(seconds ours "$dir/five.$ext")")
    f=$(smaller "$f" "$(seconds theirs "$dir/five.$ext")")
  done
  ratio=$(awk "BEGIN{printf \"%.2f\", $f / $o}")
  lowest=$(smaller "$lowest" "$ratio")
  printf '%-6s %10.4f %10.4f %8s\n' "$ext" "$o" "$f" "$ratio"
done
echo "lowest ratio (ffmpeg -threads 1 time / our time): $lowest (target: at least 0.90)"
"$bench" ready "$dir/five.flac"
