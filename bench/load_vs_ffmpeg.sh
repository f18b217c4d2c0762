#!/usr/bin/env bash
# Load + silence detection of a 60-minute 44.1 kHz stereo recording with wavelot-split, timed
# against a plain single-threaded FFmpeg decode (ffmpeg -v quiet -threads 1 -i FILE -f null -) of
# the same file, for FLAC, MP3 (128 kbit/s CBR, and VBR with a Xing table), Ogg Vorbis and AAC
# (in M4A, with and without noise substitution). Prints the times and the ratio wavelot / ffmpeg
# (targets on 4 or more cores: FLAC and MP3 at most 0.5, Ogg and AAC at most 0.6).
#
# usage: bench/load_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build); the tool is BUILD_DIR/cli/wavelot-split
#   RUNS       timed runs per command (default 5); the median is reported
# The recordings are made once and kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
tool="$build/cli/wavelot-split"
cache=${WAVELOT_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wavelot-bench}
minutes=${WAVELOT_BENCH_MINUTES:-60}

[[ -x "$tool" ]] || { echo "no wavelot-split at $tool (build the cli target first)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
mkdir -p "$cache"

# A music-like recording: pink noise under a slowly moving chord, 4-minute "tracks" with a
# 3-second gap of near silence before each.
make_recordings() {
    local base="$cache/side-${minutes}min"
    if [[ ! -s "$base.flac" ]]; then
        echo "making a ${minutes}-minute recording in $cache (once)..." >&2
        ffmpeg -nostdin -v error -y \
            -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7" \
            -f lavfi -i "sine=frequency=220:sample_rate=44100" \
            -f lavfi -i "sine=frequency=331:sample_rate=44100" \
            -filter_complex "[0][1][2]amix=inputs=3:normalize=0,\
volume='if(lt(mod(t\,240)\,3)\,0.001\,0.8+0.2*sin(t/7))':eval=frame,\
aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=$((minutes * 60))" \
            -c:a flac "$base.flac"
    fi
    local f
    [[ -s "$base.mp3" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libmp3lame -b:a 128k "$base.mp3"
    [[ -s "$base-vbr.mp3" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libmp3lame -q:a 4 "$base-vbr.mp3"
    [[ -s "$base.ogg" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libvorbis -q:a 4 "$base.ogg"
    [[ -s "$base.m4a" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a aac -b:a 128k -aac_pns 0 "$base.m4a"
    [[ -s "$base-pns.m4a" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a aac -b:a 128k "$base-pns.m4a"
    for f in flac mp3 -vbr.mp3 ogg m4a -pns.m4a; do
        [[ $f == -* ]] && echo "$base$f" || echo "$base.$f"
    done
}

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

mapfile -t files < <(make_recordings)
printf '%-16s %12s %12s %8s\n' file "wavelot (s)" "ffmpeg (s)" ratio
for file in "${files[@]}"; do
    fmt=${file##*/side-${minutes}min}
    fmt=${fmt#[.-]}
    # One untimed run of each so that the file sits in the page cache for both.
    ffmpeg -v quiet -threads 1 -i "$file" -f null - || true
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 1 --runs "$runs" --export-json "$cache/$fmt.json" \
            "'$tool' '$file'" "ffmpeg -v quiet -threads 1 -i '$file' -f null -" >&2
        w=$(jq '.results[0].median' "$cache/$fmt.json")
        f=$(jq '.results[1].median' "$cache/$fmt.json")
    else
        w=$(time_runs "$tool" "$file")
        f=$(time_runs ffmpeg -v quiet -threads 1 -i "$file" -f null -)
    fi
    printf '%-16s %12.3f %12.3f %8.3f\n' "$fmt" "$w" "$f" "$(echo "$w / $f" | bc -l)"
done
