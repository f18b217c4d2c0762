#!/usr/bin/env bash
# Listing a 60-minute 44.1 kHz stereo FLAC by a given number of tracks (wavelot-split --tracks N,
# no threshold) timed against the silence listing of the same file (wavelot-split FILE, the
# default threshold and minimum length), in the same run. Prints the times and the ratio
# tracks / silence (target: at most 1.1).
#
# usage: bench/tracks_vs_silence.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build); the tool is BUILD_DIR/cli/wavelot-split
#   RUNS       timed runs per command (default 5); the median is reported
# The recording is the one bench/load_vs_ffmpeg.sh makes (4-minute tracks, a 3-second gap of
# near silence before each), kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
# shellcheck source=bench/side.sh
source "$(dirname "$0")/side.sh"
tracks=$((minutes / 4))

flac=$(make_side)

# What each lists (the silence listing has one row more: the lead-in gap at 0 s gets a row).
echo "silence listing: $(($("$tool" "$flac" | wc -l) - 1)) rows," \
    "--tracks $tracks: $(($("$tool" --tracks "$tracks" "$flac" 2>/dev/null | wc -l) - 1)) rows" >&2

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-json "$cache/tracks.json" \
        "'$tool' --tracks $tracks '$flac'" "'$tool' '$flac'" >&2
    t=$(jq '.results[0].median' "$cache/tracks.json")
    s=$(jq '.results[1].median' "$cache/tracks.json")
else
    t=$(time_runs "$tool" --tracks "$tracks" "$flac")
    s=$(time_runs "$tool" "$flac")
fi
printf '%-22s %12s %12s %8s\n' file "tracks (s)" "silence (s)" ratio
printf '%-22s %12.3f %12.3f %8.3f\n' "${flac##*/}" "$t" "$s" "$(echo "$t / $s" | bc -l)"
