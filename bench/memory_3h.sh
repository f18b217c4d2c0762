#!/usr/bin/env bash
# Peak anonymous memory of wavelot-split loading and analysing a 3-hour 44.1 kHz stereo
# recording in storage mode 1 (samples in a temporary file). Samples RssAnon, RssFile and
# RssShmem from /proc/PID/status while it runs (target: RssAnon under 300 MB). Pass --memory
# as second argument to measure storage mode 0 for comparison, or --wide to load a 2-minute
# 192 kHz 8-channel WAV instead (in storage mode 1, where the decoder's own buffers are what
# counts: they stay within a fixed budget whatever the rate and channels).
#
# usage: bench/memory_3h.sh [BUILD_DIR] [--memory|--wide]
# The recording is made once (from the 60-minute one of load_vs_ffmpeg.sh, or afresh) and
# kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}.
set -euo pipefail

build=${1:-build}
extra=${2:-}
tool="$build/cli/wavelot-split"
cache=${WAVELOT_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wavelot-bench}
[[ -x "$tool" ]] || { echo "no wavelot-split at $tool (build the cli target first)" >&2; exit 2; }
mkdir -p "$cache"

hour="$cache/side-60min.flac"
side="$cache/side-180min.flac"
if [[ ! -s "$side" ]]; then
    if [[ ! -s "$hour" ]]; then
        echo "making a 60-minute recording (once)..." >&2
        ffmpeg -nostdin -v error -y \
            -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7" \
            -f lavfi -i "sine=frequency=220:sample_rate=44100" \
            -filter_complex "[0][1]amix=inputs=2:normalize=0,\
volume='if(lt(mod(t\,240)\,3)\,0.001\,0.8)':eval=frame,\
aformat=sample_fmts=s16:channel_layouts=stereo,atrim=duration=3600" -c:a flac "$hour"
    fi
    echo "joining three hours into $side (once)..." >&2
    list="$cache/three.txt"
    printf "file '%s'\nfile '%s'\nfile '%s'\n" "$hour" "$hour" "$hour" > "$list"
    ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$list" -c:a flac "$side"
fi

if [[ "$extra" == --wide ]]; then
    side="$cache/wide-2min-192k-8ch.wav"
    if [[ ! -s "$side" ]]; then
        echo "making a 2-minute 192 kHz 8-channel WAV (once)..." >&2
        ffmpeg -nostdin -v error -y -f lavfi \
            -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=192000:seed=3" \
            -af "aformat=channel_layouts=7.1" -t 120 -c:a pcm_s16le "$side"
    fi
    extra=
    wide=1
fi

"$tool" $extra "$side" >/dev/null &
pid=$!
peak_anon=0 peak_file=0 peak_shmem=0
while kill -0 "$pid" 2>/dev/null; do
    if read -r anon file shmem < <(awk '/^RssAnon:/{a=$2} /^RssFile:/{f=$2} /^RssShmem:/{s=$2}
            END {if (a != "") print a, f, s}' "/proc/$pid/status" 2>/dev/null); then
        (( anon > peak_anon )) && peak_anon=$anon
        (( file > peak_file )) && peak_file=$file
        (( shmem > peak_shmem )) && peak_shmem=$shmem
    fi
    sleep 0.05
done
wait "$pid" || { echo "wavelot-split failed" >&2; exit 1; }
mode=$([[ "$extra" == --memory ]] && echo "0 (memory)" || echo "1 (temporary file)")
[[ -n "${wide:-}" ]] && mode="$mode, 192 kHz 8 channels"
echo "storage mode $mode, $(basename "$side")"
printf 'peak RssAnon  %8.1f MB\n' "$(echo "$peak_anon / 1024" | bc -l)"
printf 'peak RssFile  %8.1f MB\n' "$(echo "$peak_file / 1024" | bc -l)"
printf 'peak RssShmem %8.1f MB\n' "$(echo "$peak_shmem / 1024" | bc -l)"
