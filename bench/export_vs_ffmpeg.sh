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
tool="$build/cli/wavelot-split"
cache=${WAVELOT_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wavelot-bench}
minutes=${WAVELOT_BENCH_MINUTES:-60}
jobs=${WAVELOT_BENCH_JOBS:-$(nproc)}

[[ -x "$tool" ]] || { echo "no wavelot-split at $tool (build the cli target first)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
mkdir -p "$cache"
side="$cache/side-${minutes}min.flac"
scratch=$(mktemp -d "$cache/export.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A music-like side: pink noise under a slowly moving chord, 4-minute tracks with a 3-second
# gap of near silence before each (the same side as load_vs_ffmpeg.sh).
if [[ ! -s "$side" ]]; then
    echo "making a ${minutes}-minute side in $cache (once)..." >&2
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7" \
        -f lavfi -i "sine=frequency=220:sample_rate=44100" \
        -f lavfi -i "sine=frequency=331:sample_rate=44100" \
        -filter_complex "[0][1][2]amix=inputs=3:normalize=0,\
volume='if(lt(mod(t\,240)\,3)\,0.001\,0.8+0.2*sin(t/7))':eval=frame,\
aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=$((minutes * 60))" \
        -c:a flac "$side"
fi

# The tracks as wavelot lists them: start and end in ms (columns 5 and 6).
mapfile -t tracks < <("$tool" "$side" | awk -F'\t' 'NR > 1 { print $5 " " $6 }')
echo "${#tracks[@]} tracks in $side" >&2

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

time_runs() { # command... -> median seconds over $runs runs; the output folder is emptied first
    local i t0 t1
    for ((i = 0; i < runs; i++)); do
        rm -rf "$scratch/out" && mkdir -p "$scratch/out"
        t0=$(date +%s.%N)
        "$@" >/dev/null
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc -l
    done | median
}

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
