#!/usr/bin/env bash
# Whole-process timings of wavelot-split --export on a 60-minute 44.1 kHz stereo side, as FLAC
# (level 5, tagged with the title and the track number) against WAV (16-bit PCM, untagged)
# in the same run: loading, finding the tracks and writing every one of them. Prints the
# median times and the ratio FLAC / WAV (target: at most 1.5), for one track at a time
# (--jobs 1) and for several at once (--jobs N, default the number of cores), and the
# FLAC run again with --replaygain (the measuring pass before the writing).
#
# usage: bench/flac_vs_wav.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build)
#   RUNS       timed runs per command (default 3); the median is reported
# The side is made once and kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}; the track
# files go to a scratch folder there and are removed afterwards.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
# shellcheck source=bench/side.sh
source "$(dirname "$0")/side.sh"
jobs=${WAVELOT_BENCH_JOBS:-$(nproc)}

side=$(make_side)
scratch=$(mktemp -d "$cache/flac.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
before_run() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }

wavelot() { # jobs, arguments...
    local n=$1
    shift
    "$tool" --export "$scratch/out" --jobs "$n" "$@" "$side"
}

# One untimed pass so the side sits in the page cache for every command.
ffmpeg -nostdin -v quiet -i "$side" -f null - || true
# The FLAC tracks must be what they claim to be before their times mean anything.
before_run
wavelot "$jobs" --as flac --replaygain --artist Bench >/dev/null
command -v flac >/dev/null && flac -t -s "$scratch"/out/*.flac

printf '%-8s %10s %10s %10s %10s\n' jobs wav flac ratio "flac+rg"
for n in 1 "$jobs"; do
    wav=$(time_runs wavelot "$n" --as wav --no-tags)
    flac=$(time_runs wavelot "$n" --as flac --artist Bench)
    gain=$(time_runs wavelot "$n" --as flac --artist Bench --replaygain)
    printf '%-8s %10.2f %10.2f %10.3f %10.2f\n' "$n" "$wav" "$flac" \
        "$(echo "$flac / $wav" | bc -l)" "$gain"
done
