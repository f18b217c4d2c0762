#!/usr/bin/env bash
# Exporting every track of a 60-minute 44.1 kHz stereo side with wavelot-split --export, timed
# against the equivalent ffmpeg commands, one per track, run one after another in this script:
# WAV (16-bit PCM) and MP3 (LAME, 128 kbit/s). wavelot-split's time includes loading the side
# and finding its tracks; ffmpeg opens the side once per track. Prints the median times and
# the ratios wavelot / ffmpeg (targets: WAV at most 1.1, MP3 at most 1.05), for one track at a
# time (--jobs 1) and beside it for several at once (--jobs N, default the number of cores).
#
# Two ffmpeg references are timed: "seek" starts each command at its track
# (ffmpeg -ss S -t D -i SIDE ...), "full" decodes the side from its start for every track
# (ffmpeg -i SIDE -ss S -t D ...). The ratios are against "seek", the faster of the two.
#
# usage: bench/export_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build)
#   RUNS       timed runs per command (default 3); the median is reported
# The side is made once and kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}; the
# track files go to a scratch folder there and are removed afterwards.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
# shellcheck source=bench/side.sh
source "$(dirname "$0")/side.sh"
jobs=${WAVELOT_BENCH_JOBS:-$(nproc)}

side=$(make_side)
scratch=$(mktemp -d "$cache/export.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The tracks as wavelot lists them: start and end in ms (columns 5 and 6).
mapfile -t tracks < <("$tool" "$side" | awk -F'\t' 'NR > 1 { print $5 " " $6 }')
echo "${#tracks[@]} tracks in $side" >&2

before_run() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }

ffmpeg_tracks() { # seek|full codec-args... : one ffmpeg command per track, one after another
    local mode=$1 ext=$2
    shift 2
    local n=0 start end ss t
    for tr in "${tracks[@]}"; do
        read -r start end <<<"$tr"
        n=$((n + 1))
        ss=$(awk -v ms="$start" 'BEGIN { printf "%.3f", ms / 1000 }')
        t=$(awk -v ms="$((end - start))" 'BEGIN { printf "%.3f", ms / 1000 }')
        if [[ $mode == seek ]]; then
            ffmpeg -nostdin -v error -y -ss "$ss" -t "$t" -i "$side" "$@" "$scratch/out/t$n.$ext"
        else
            ffmpeg -nostdin -v error -y -i "$side" -ss "$ss" -t "$t" "$@" "$scratch/out/t$n.$ext"
        fi
    done
}

wavelot() { # format, jobs
    "$tool" --export "$scratch/out" --as "$1" --no-tags --jobs "$2" "$side"
}

# One untimed pass so the side sits in the page cache for everyone.
ffmpeg -nostdin -v quiet -i "$side" -f null - || true

printf '%-5s %10s %12s %10s %10s %8s %10s\n' format "ffmpeg seek" "ffmpeg full" "jobs 1" \
    "jobs $jobs" "ratio 1" "ratio $jobs"
for format in wav mp3; do
    if [[ $format == wav ]]; then
        codec=(-c:a pcm_s16le)
    else
        codec=(-c:a libmp3lame -b:a 128k)
    fi
    seek=$(time_runs ffmpeg_tracks seek "$format" "${codec[@]}")
    full=$(time_runs ffmpeg_tracks full "$format" "${codec[@]}")
    serial=$(time_runs wavelot "$format" 1)
    parallel=$(time_runs wavelot "$format" "$jobs")
    printf '%-5s %10.2f %12.2f %10.2f %10.2f %8.3f %10.3f\n' "$format" "$seek" "$full" \
        "$serial" "$parallel" "$(echo "$serial / $seek" | bc -l)" \
        "$(echo "$parallel / $seek" | bc -l)"
done
