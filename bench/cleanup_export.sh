#!/usr/bin/env bash
# Whole-process timings of wavelot-split --export on a 60-minute 44.1 kHz stereo side as WAV,
# with the clean-up (clicks at normal and rumble at 20 Hz; then also hiss by 12 dB) against
# the same export without it, in the same run: loading, finding the tracks, cleaning and
# writing every one of them. Prints the median times and the ratios (target for clicks and
# rumble: at most 1.5), on all cores (the default) and one track at a time.
#
# usage: bench/cleanup_export.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build)
#   RUNS       timed runs per command (default 3); the median is reported
set -euo pipefail

build=${1:-build}
runs=${2:-3}
# shellcheck source=bench/side.sh
source "$(dirname "$0")/side.sh"
jobs=${WAVELOT_BENCH_JOBS:-$(nproc)}

side=$(make_side)
scratch=$(mktemp -d "$cache/cleanup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
before_run() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }

wavelot() { # jobs, arguments...
    local n=$1
    shift
    "$tool" --export "$scratch/out" --jobs "$n" --as wav --no-tags "$@" "$side"
}

# One untimed pass so the side sits in the page cache for every command.
ffmpeg -nostdin -v quiet -i "$side" -f null - || true

printf '%-8s %10s %14s %8s %18s %8s\n' jobs plain "clicks+rumble" ratio "+hiss" ratio
for n in "$jobs" 1; do
    plain=$(time_runs wavelot "$n")
    clean=$(time_runs wavelot "$n" --declick normal --rumble 20)
    hiss=$(time_runs wavelot "$n" --declick normal --rumble 20 --dehiss 12)
    printf '%-8s %10.2f %14.2f %8.3f %18.2f %8.3f\n' "$n" "$plain" "$clean" \
        "$(echo "$clean / $plain" | bc -l)" "$hiss" "$(echo "$hiss / $plain" | bc -l)"
done
