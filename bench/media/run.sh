#!/usr/bin/env bash
# The player beside the ffmpeg tools on the same local RTMP stream (1280x720, 30 fps, one key frame
# a second), in interleaved rounds, medians printed with both sides, the ratio and the target:
#  - first frame: `media_bench first-frame` (exits once the player's view has painted its first
#    frame) beside `ffmpeg -analyzeduration 500000 -i URL -frames:v 1 -f null -`, each timed from
#    start to exit, each started at a random moment of the key-frame second (never back to back).
#    ffmpeg runs that find no video (cut at 15 s) are counted apart and left out of its median.
#    Target: ours at most 0.6 x.
#  - CPU per shown frame of a playing room at the portrait player's size (375x211): `media_bench
#    cpu` beside `ffplay` on the same stream in a window of the same size, both drawn on the same X
#    display (Xvfb started here unless DISPLAY is set; SDL's software renderer, no sound on either
#    side: the machine has no audio device). Target: ours at most 0.7 x.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-10}
secs=${SECONDS_OF_PLAY:-10}
rounds=${CPU_ROUNDS:-3}
size=375x211
cmake --build "$build" --target media_bench --parallel 3 >/dev/null

dir=$(mktemp -d /tmp/velmora-bench-media.XXXXXX)
fifo=$dir/out
mkfifo "$fifo"
"$root/tools/streams/start-streams" --dir "$dir/streams" --single bench >"$fifo" &
streams=$!
xvfb=""
cleanup() {
  kill "$streams" 2>/dev/null || true; wait "$streams" 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
exec 3<"$fifo"
read -r -t 30 line <&3 || { echo "run.sh: the streams did not start" >&2; exit 1; }
url="rtmp://${line##*listening on }/live/bench"
echo "stream: $url"
sleep 2 # let the encoder settle into its pace

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
random_pause() { sleep "$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", 0.3 + rand() }')"; }
# Milliseconds of one run from start to exit, or "cut" when it timed out or failed.
time_run() {
  local t0 t1; t0=$(now_ms)
  if timeout 15 "$@" >/dev/null 2>&1 </dev/null; then t1=$(now_ms); echo $((t1 - t0)); else echo cut; fi
}

: >"$dir/ours"; : >"$dir/ref"
for _ in $(seq "$runs"); do
  random_pause; time_run "$build/bench/media/media_bench" first-frame "$url" "$size" >>"$dir/ours"
  random_pause; time_run ffmpeg -hide_banner -analyzeduration 500000 -i "$url" -frames:v 1 -f null - >>"$dir/ref"
done
ours=$(grep -v cut "$dir/ours" | median); ourcut=$(grep -c cut "$dir/ours" || true)
ref=$(grep -v cut "$dir/ref" | median); refcut=$(grep -c cut "$dir/ref" || true)
echo "first frame, start to exit, median of $runs interleaved runs (ms): player $ours ($ourcut without a frame)," \
  "ffmpeg -analyzeduration 500000 -frames:v 1 $ref ($refcut found no video, left out)"
awk -v o="$ours" -v r="$ref" 'BEGIN { printf "  ratio %.2f (target <= 0.60)\n", o / r }'

# The CPU part draws on an X display, the same one for both sides.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:${BENCH_DISPLAY:-97}
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
fi
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
w=${size%x*}; h=${size#*x}
: >"$dir/ourcpu"; : >"$dir/refcpu"
for _ in $(seq "$rounds"); do
  read -r cpu frames _ < <(QT_QPA_PLATFORM=xcb "$build/bench/media/media_bench" cpu "$url" "$secs" "$size" 2>/dev/null)
  awk -v c="$cpu" -v f="$frames" 'BEGIN { if (f > 0) printf "%.4f\n", c * 1000 / f }' >>"$dir/ourcpu"
  # ffplay's -t does not end a live stream: it is stopped after the same time (its rusage is
  # counted through timeout). Its frames are the stream's 30 a second over the whole run, less
  # those it reports dropped ("fd="), which counts its opening as showing frames (in its favour).
  /usr/bin/time -o "$dir/time" -f "%U %S" timeout -s INT "$secs" ffplay -hide_banner -loglevel error -stats -an \
    -x "$w" -y "$h" "$url" </dev/null >/dev/null 2>"$dir/ffplay.err" || true
  dropped=$(tr '\r' '\n' <"$dir/ffplay.err" | grep -o 'fd= *[0-9]*' | tail -1 | tr -dc 0-9)
  awk -v t="$(tail -1 "$dir/time")" -v s="$secs" -v d="${dropped:-0}" 'BEGIN {
    split(t, a, " "); f = s * 30 - d; if (f > 0) printf "%.4f\n", (a[1] + a[2]) * 1000 / f }' >>"$dir/refcpu"
done
ourcpu=$(median <"$dir/ourcpu"); refcpu=$(median <"$dir/refcpu")
echo "CPU per shown frame, ${secs} s of 720p30 at ${size}, median of $rounds interleaved rounds (ms): player $ourcpu, ffplay $refcpu"
awk -v o="$ourcpu" -v r="$refcpu" 'BEGIN { printf "  ratio %.2f (target <= 0.70)\n", o / r }'
