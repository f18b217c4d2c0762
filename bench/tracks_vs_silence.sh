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
tool="$build/cli/wavelot-split"
cache=${WAVELOT_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wavelot-bench}
minutes=${WAVELOT_BENCH_MINUTES:-60}
tracks=$((minutes / 4))

[[ -x "$tool" ]] || { echo "no wavelot-split at $tool (build the cli target first)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
mkdir -p "$cache"

flac="$cache/side-${minutes}min.flac"
if [[ ! -s "$flac" ]]; then
    echo "making a ${minutes}-minute recording in $cache (once)..." >&2
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7" \
        -f lavfi -i "sine=frequency=220:sample_rate=44100" \
        -f lavfi -i "sine=frequency=331:sample_rate=44100" \
        -filter_complex "[0][1][2]amix=inputs=3:normalize=0,\
volume='if(lt(mod(t\,240)\,3)\,0.001\,0.8+0.2*sin(t/7))':eval=frame,\
aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=$((minutes * 60))" \
        -c:a flac "$flac"
fi

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

time_runs() { # command... -> median seconds over $runs runs
    local i t0 t1
    for ((i = 0; i < runs; i++)); do
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc -l
    done | median
}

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
