#!/usr/bin/env bash
# Load + silence detection of a 60-minute 44.1 kHz stereo recording with wavelot-split, timed
# against a plain single-threaded FFmpeg decode (ffmpeg -v quiet -threads 1 -i FILE -f null -) of
# the same file, for FLAC, MP3 (128 kbit/s CBR, and VBR with a Xing table), Ogg Vorbis and AAC
# (in M4A with and without noise substitution, and in ADTS). Prints the times and the ratio
# wavelot / ffmpeg (targets on 4 or more cores: FLAC and MP3 at most 0.5, Ogg and AAC at most
# 0.6), and how far the listing of each form lies from the FLAC's: the largest distance in ms
# between a row's start or end and the FLAC row's (the last row's end aside, which is the
# length of the file), or "rows differ" when the forms list different rows.
#
# Whether each open takes the same time: the slowest run over the median ("slow/med"), and what
# the stretch decoder did in every timed run (it tells that on standard error when
# WAVELOT_DECODE_STATS is set): the stretches joined of those it decoded ("joined", the fewest
# and the most over the runs), the runs in which it fell back to one pass ("one pass"), and the
# median seconds the hand-off waited for the next stretch ("wait"). A run much slower than the
# median with every stretch joined and no wait was slowed by what takes the sound (the store,
# the levels), not by the decode.
#
# The same side as 32-bit float WAV ("f32.wav", no decoding to speak of) times the sample store
# alone: a lossy source stores 32-bit floats (1.27 GB for the hour), a 16-bit one half that. The
# store's file goes through the page cache, and once the machine's dirty memory (pages written
# but not yet on disk, by every process) passes half-way between the kernel's background and
# hard limits (vm.dirty_background_ratio, vm.dirty_ratio), the kernel holds up each process that
# writes more. "dirty MB" gives the machine's dirty memory (nr_dirty + nr_writeback) as each
# timed run started: at the slowest run, and the median over the runs; the first line gives the
# point where the hold-ups begin. A slowest run that started far above the median's dirty
# memory was held up by other processes' writes, not by its own work.
#
# usage: bench/load_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where wavelot-split was built (default: build); the tool is BUILD_DIR/cli/wavelot-split
#   RUNS       timed runs per command (default 5); the median is reported
# The recordings are made once and kept in ${WAVELOT_BENCH_CACHE:-~/.cache/wavelot-bench}.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
# shellcheck source=bench/side.sh
source "$(dirname "$0")/side.sh"

# The side in every form timed here, made once from the FLAC.
make_recordings() {
    local base="$cache/side-${minutes}min"
    make_side >/dev/null
    local f
    [[ -s "$base.mp3" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libmp3lame -b:a 128k "$base.mp3"
    [[ -s "$base-vbr.mp3" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libmp3lame -q:a 4 "$base-vbr.mp3"
    [[ -s "$base.ogg" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a libvorbis -q:a 4 "$base.ogg"
    [[ -s "$base.m4a" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a aac -b:a 128k -aac_pns 0 "$base.m4a"
    [[ -s "$base-pns.m4a" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a aac -b:a 128k "$base-pns.m4a"
    [[ -s "$base-pns.aac" ]] || ffmpeg -nostdin -v error -y -i "$base-pns.m4a" -c:a copy "$base-pns.aac"
    [[ -s "$base-f32.wav" ]] || ffmpeg -nostdin -v error -y -i "$base.flac" -c:a pcm_f32le "$base-f32.wav"
    for f in flac mp3 -vbr.mp3 ogg m4a -pns.m4a -pns.aac -f32.wav; do
        [[ $f == -* ]] && echo "$base$f" || echo "$base.$f"
    done
}

# Every row's start and end in ms, one pair a line.
row_times() { "$tool" "$1" | tail -n +2 | cut -f5,6; }

# Largest distance in ms between the rows of two listings ($1, $2: files of row_times), or
# "rows differ".
largest_move() {
    if [[ $(wc -l <"$1") != $(wc -l <"$2") ]]; then
        echo "rows differ"
        return
    fi
    paste "$1" "$2" | awk -F'\t' -v rows="$(wc -l <"$1")" '
        function far(a, b) { return a > b ? a - b : b - a }
        { m = far($1, $3) > m ? far($1, $3) : m
          if (NR < rows) m = far($2, $4) > m ? far($2, $4) : m }
        END { print m + 0 }'
}

# The machine's dirty memory in MB now: pages waiting to be written back, or being written.
page_kb=$(($(getconf PAGESIZE) / 1024))
dirty_mb() { awk -v kb="$page_kb" '/^nr_dirty |^nr_writeback /{s += $2} END {printf "%d\n", s * kb / 1024}' /proc/vmstat; }
# Run before each timed run of wavelot-split (time_each calls it): notes the dirty memory.
before_run() { [[ -z ${dirty_log:-} ]] || dirty_mb >>"$dirty_log"; }

mapfile -t files < <(make_recordings)
row_times "${files[0]}" >"$cache/rows.flac"
awk -v kb="$page_kb" '/^nr_dirty_threshold /{h = $2} /^nr_dirty_background_threshold /{b = $2}
    END {printf "writers are held up above %d MB of dirty memory (background %d MB, limit %d MB)\n",
         (h + b) / 2 * kb / 1024, b * kb / 1024, h * kb / 1024}' /proc/vmstat
printf '%-16s %12s %9s %12s %8s %11s %9s %8s %14s %16s\n' file "wavelot (s)" slow/med "ffmpeg (s)" \
    ratio joined "one pass" "wait (s)" "dirty MB s/med" "ms from FLAC"
for file in "${files[@]}"; do
    fmt=${file##*/side-${minutes}min}
    fmt=${fmt#[.-]}
    # One untimed run of each so that the file sits in the page cache for both.
    ffmpeg -v quiet -threads 1 -i "$file" -f null - || true
    stats="$cache/$fmt.stats"
    : >"$stats"
    dirty="$cache/$fmt.dirty"
    : >"$dirty"
    mapfile -t times < <(WAVELOT_DECODE_STATS=1 run_errors="$stats" dirty_log="$dirty" \
        time_each "$tool" "$file")
    w=$(printf '%s\n' "${times[@]}" | median)
    slowest=$(printf '%s\n' "${times[@]}" | sort -n | tail -1)
    # The dirty memory as the slowest run started, and the median over the runs.
    slowest_at=$(printf '%s\n' "${times[@]}" | awk '$1 > m || NR == 1 {m = $1; at = NR} END {print at}')
    dirty_slow=$(sed -n "${slowest_at}p" "$dirty")
    dirty_med=$(median <"$dirty")
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 1 --runs "$runs" --export-json "$cache/$fmt.json" \
            "ffmpeg -v quiet -threads 1 -i '$file' -f null -" >&2
        f=$(jq '.results[0].median' "$cache/$fmt.json")
    else
        f=$(time_runs ffmpeg -v quiet -threads 1 -i "$file" -f null -)
    fi
    # "decode stretches: N of F frames on T threads, J joined, ...; ... waiting W s, ..."
    joined=$(awk '/^decode stretches:/ { j = $10; n = $3
                 lo = (NR == 1 || j < lo) ? j : lo; hi = j > hi ? j : hi }
                 END { if (NR == 0) print "-"; else if (lo == hi) print hi "/" n
                       else print lo "-" hi "/" n }' "$stats")
    fallbacks=$(grep -c '^decode stretches:.*one pass from' "$stats" || true)
    waited=$(sed -n 's/^decode stretches:.*waiting \([0-9.]*\) s.*/\1/p' "$stats" | median)
    row_times "$file" >"$cache/rows.$fmt"
    printf '%-16s %12.3f %9.2f %12.3f %8.3f %11s %9s %8s %14s %16s\n' "$fmt" "$w" \
        "$(echo "$slowest / $w" | bc -l)" "$f" "$(echo "$w / $f" | bc -l)" "$joined" \
        "$fallbacks/${#times[@]}" "${waited:--}" "${dirty_slow:--}/${dirty_med:--}" \
        "$(largest_move "$cache/rows.flac" "$cache/rows.$fmt")"
done
