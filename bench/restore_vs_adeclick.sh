#!/bin/sh
# The clean-up against FFmpeg's adeclick on the same record side: whole-process times on one
# core (the ratio of the two, and each against the side's length), and the click figures of
# both against the side without its clicks.
#
#   bench/restore_vs_adeclick.sh BUILD_DIR [SECONDS CLICKS SEED]
#
# The side is built by restore_bench: synthesized music with gaps and a loud passage, surface
# noise, rumble and CLICKS clicks of 1 to 3 ms (-45 to -12 dBFS), 32-bit float WAV.
set -eu
build=${1:?build folder}
seconds=${2:-240}
clicks=${3:-272}
seed=${4:-1}
bench="$build/bench/restore_bench"
[ -x "$bench" ] || { echo "no $bench: build the target restore_bench" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-$HOME/.cache}/restore-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
core=$(( $(nproc) - 1 ))
one="taskset -c $core"

"$bench" side "$work" "$seconds" "$clicks" "$seed"

# Best of three whole-process runs, in seconds.
best() {
    b=""
    for _ in 1 2 3; do
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc -l)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

ours=$(best $one "$bench" clean "$work/vinyl.wav" "$work/ours.wav" --declick normal --rumble 20 --threads 1)
clicksOnly=$(best $one "$bench" clean "$work/vinyl.wav" "$work/ours-clicks.wav" --declick normal --threads 1)
theirs=$(best $one ffmpeg -nostdin -v error -y -threads 1 -i "$work/vinyl.wav" -af adeclick -c:a pcm_f32le "$work/adeclick.wav")
copy=$(best $one ffmpeg -nostdin -v error -y -threads 1 -i "$work/vinyl.wav" -c:a pcm_f32le "$work/copy.wav")

echo "side: $seconds s, $clicks clicks"
printf 'clean-up (clicks + rumble), one core: %.2f s, %.0fx real time\n' "$ours" "$(echo "$seconds / $ours" | bc -l)"
printf 'clean-up (clicks only), one core:     %.2f s, %.0fx real time\n' "$clicksOnly" "$(echo "$seconds / $clicksOnly" | bc -l)"
printf 'ffmpeg -af adeclick, one core:        %.2f s, %.0fx real time\n' "$theirs" "$(echo "$seconds / $theirs" | bc -l)"
printf 'ffmpeg copying the WAV, one core:     %.2f s\n' "$copy"
printf 'adeclick takes %.1fx the time of the clean-up with rumble\n' "$(echo "$theirs / $ours" | bc -l)"

for s in light normal strong; do
    "$bench" clean "$work/vinyl.wav" "$work/$s.wav" --declick "$s" --list "$work/$s.txt"
    printf '%-7s ' "$s"
    "$bench" score "$work" "$work/$s.wav" "$work/$s.txt"
done
printf 'adeclick '
"$bench" score "$work" "$work/adeclick.wav"
ffmpeg -nostdin -v error -y -i "$work/vinyl.wav" -af adeclick=t=4:m=s -c:a pcm_f32le "$work/adeclick-s.wav"
printf 'adeclick t=4:m=s '
"$bench" score "$work" "$work/adeclick-s.wav"

# Hiss: a tape side with hiss peaking at -21 dBFS, our reduction against ffmpeg's afftdn (its
# delay taken out by the scorer).
"$bench" tape "$work" "$seconds"
for db in 12 13 15; do
    "$bench" clean "$work/tape.wav" "$work/tape-$db.wav" --dehiss "$db"
    printf 'dehiss %s dB:           ' "$db"
    "$bench" score-hiss "$work" "$work/tape-$db.wav"
done
ffmpeg -nostdin -v error -y -i "$work/tape.wav" -af afftdn=nr=20:nf=-40 -c:a pcm_f32le "$work/afftdn.wav"
printf 'afftdn=nr=20:nf=-40:    '
"$bench" score-hiss "$work" "$work/afftdn.wav"
