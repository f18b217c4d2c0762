#!/usr/bin/env bash
# CPU that recording costs: wavelot-record taking a 96 kHz / 24-bit stereo side into FLAC, for
# SECONDS of music played into a PulseAudio null sink of the script's own, against ffmpeg
# recording the same input to FLAC (its pulse input and its own FLAC encoder) in the same run. Prints, for each, user + system
# CPU seconds over the wall time of the take (as a share of one core; the target for
# wavelot-record is under 5 %), the ratio wavelot-record / ffmpeg, and the dropouts
# wavelot-record reported. With bench_record_meters built (bench/record_meters.cpp), also how
# often a reader polling every 5 ms sees the meters change (the target: at least 20 a second)
# and the longest wait between two changes.
#
# usage: bench/record_cpu.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  where wavelot-record was built (default: build)
#   SECONDS    length of the take (default 60)
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
record="$build/cli/wavelot-record"
meters="$build/bench/bench_record_meters"
[[ -x "$record" ]] || { echo "no wavelot-record at $record (build the cli target first)" >&2; exit 2; }
for t in pulseaudio pactl paplay ffmpeg; do
    command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 2; }
done

work=$(mktemp -d)
export PULSE_RUNTIME_PATH="$work/run" PULSE_STATE_PATH="$work/state"
unset PULSE_SERVER
cleanup() {
    pulseaudio --kill 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A server of this script's own: a 96 kHz null sink, and an input over its monitor (Qt lists
# no monitors), so nothing is resampled on the way.
pulseaudio -D --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=benchsink rate=96000 format=s32le norewinds=1" \
    --load=module-native-protocol-unix 2>/dev/null
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl load-module module-remap-source master=benchsink.monitor source_name=benchinput \
    source_properties=device.description=BenchInput >/dev/null

ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=96000:seed=3" \
    -f lavfi -i "sine=frequency=220:sample_rate=96000" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=sample_fmts=s32:channel_layouts=stereo,atrim=duration=$((seconds + 5))" \
    -c:a pcm_s24le "$work/side.wav"

run_take() { # NAME COMMAND...: plays the side, runs the command; prints "cpu_seconds wall_seconds"
    local name=$1
    shift
    paplay -d benchsink "$work/side.wav" &
    local player=$!
    sleep 1
    local TIMEFORMAT="%U %S %R"
    { time "$@" 2>"$work/$name.err"; } 2>"$work/$name.time" || true
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    awk '{print $1 + $2, $3}' "$work/$name.time"
}

read -r w_cpu w_wall < <(run_take wavelot "$record" --device BenchInput --rate 96000 --bits 24 \
    --stop-after-silence 0 --max-length "$seconds" "$work/take.flac")
read -r p_cpu p_wall < <(run_take ffmpeg ffmpeg -nostdin -v error -f pulse -sample_rate 96000 \
    -channels 2 -i benchinput -t "$seconds" -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 \
    "$work/ref.flac")

printf "take: %d s at 96000 Hz, 24 bits, stereo, FLAC\n" "$seconds"
printf "%-16s %8s %8s %8s\n" tool "cpu s" "wall s" "cpu %"
printf "%-16s %8.2f %8.2f %7.2f%%\n" wavelot-record "$w_cpu" "$w_wall" "$(echo "100 * $w_cpu / $w_wall" | bc -l)"
printf "%-16s %8.2f %8.2f %7.2f%%\n" ffmpeg "$p_cpu" "$p_wall" "$(echo "100 * $p_cpu / $p_wall" | bc -l)"
printf "ratio wavelot-record / ffmpeg: %.2f\n" "$(echo "$w_cpu / $p_cpu" | bc -l)"
grep -h "dropout" "$work/wavelot.err" | tail -1 || true

if [[ -x "$meters" ]]; then
    paplay -d benchsink "$work/side.wav" &
    player=$!
    sleep 1
    "$meters" BenchInput 10 "$work/meters.flac" || true
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
else
    echo "bench_record_meters is not built: meter rate not measured"
fi
