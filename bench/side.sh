# Shared by the benchmark scripts: where the recordings are kept, the music-like side they
# are made from, and the median of timed runs. Sourced, not run.
#
# Expects `build` (the build folder) and `runs` (timed runs per command) to be set.

tool="$build/cli/wavelot-split"
cache=${WAVELOT_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wavelot-bench}
minutes=${WAVELOT_BENCH_MINUTES:-60}

[[ -x "$tool" ]] || { echo "no wavelot-split at $tool (build the cli target first)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
mkdir -p "$cache"

# A music-like 44.1 kHz stereo side as FLAC: pink noise under a slowly moving chord, 4-minute
# tracks with a 3-second gap of near silence before each. Made once; prints its path.
make_side() {
    local side="$cache/side-${minutes}min.flac"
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
    echo "$side"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# command... -> the seconds of each of $runs runs, one a line; `before_run` (if defined) runs
# untimed before each. What the command writes on standard error is appended to
# $run_errors when that is set (otherwise dropped).
time_each() {
    local i t0 t1
    for ((i = 0; i < runs; i++)); do
        if declare -F before_run >/dev/null; then before_run; fi
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>>"${run_errors:-/dev/null}"
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc -l
    done
}

# command... -> median seconds over $runs runs; `before_run` (if defined) runs untimed
# before each.
time_runs() {
    local i t0 t1
    for ((i = 0; i < runs; i++)); do
        if declare -F before_run >/dev/null; then before_run; fi
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc -l
    done | median
}
