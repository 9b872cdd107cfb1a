#!/bin/sh
# Usage: live_latency.sh [build folder, default build]
# Starts a private PulseAudio server with high priority and four float32 null sinks and runs
# bench_live_latency against it, which loads module-loopback twice (its default latency and
# latency_msec=20) from "Feed Sink" to the two peer sinks and prints the program's added
# latency at a warm start, over five cold starts on an idle sink and after an output stall,
# beside module-loopback's, and the program's own CPU per second of audio. Then runs
# bench_live_gaps, which starts a private PipeWire for each of the quanta 256, 1,024, 4,096
# and 8,192 and prints the gaps in 10 s of a steady sine through the program's live path.
# Exits 0 when every target of both is met.
set -eu
build=${1:-build}
bench=$(cd "$build" && pwd)/bench/audio/bench_live_latency
dir=$(mktemp -d "${TMPDIR:-/tmp}/orvane-live-XXXXXX")
server_pid=
finish() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT INT TERM
mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
echo "autospawn = no" > "$dir/client.conf"
{
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
    for sink in "feed Feed" "ours Ours" "peer Peer" "peer20 Peer20"; do
        set -- $sink
        echo "load-module module-null-sink sink_name=$1 rate=48000 channels=2 format=float32le" \
             "sink_properties=\"device.description='$2 Sink'\""
    done
    echo "set-default-sink feed"
} > "$dir/server.pa"
export PULSE_SERVER="unix:$dir/native" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
export PULSE_CLIENTCONFIG="$dir/client.conf" HOME="$dir/home"
pulseaudio -n --file="$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disallow-exit=yes --realtime=no --high-priority=yes --log-target="file:$dir/pa.log" &
server_pid=$!
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "the PulseAudio server did not start"; exit 1; fi
    sleep 0.05
done
status=0
"$bench" "$dir/program.log" || status=$?
if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the PulseAudio server ended during the run; the end of its log:"
    tail -n 20 "$dir/pa.log"
    server_pid=
fi
if [ -n "$server_pid" ]; then
    kill "$server_pid" && wait "$server_pid" 2>/dev/null
    server_pid=
fi
echo
ORVANE_SOUND_SERVER=pipewire "$(dirname "$bench")/bench_live_gaps" 2>"$dir/gaps.log" || status=1
exit "$status"
