#!/usr/bin/env bash
# The player beside the ffmpeg command line on the same local RTMP stream (1280x720, 30 fps,
# one key frame a second):
#  - time from prepare to the first frame shown, median of 10, against
#    `ffmpeg -i URL -frames:v 1 -f null -` with its defaults and with -analyzeduration 500000,
#    each timed from start to exit;
#  - CPU time of 20 s of playback against `ffmpeg -i URL -t 20 -f null -`.
# Prints the figures and the ratios (targets: first frame <= 0.6 x tuned and <= 0.35 x default;
# CPU <= 1.5 x).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-10}
secs=${SECONDS_OF_PLAY:-20}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target media_bench --parallel 3 >/dev/null

dir=$(mktemp -d /tmp/velmora-bench-media.XXXXXX)
fifo=$dir/out
mkfifo "$fifo"
"$root/tools/streams/start-streams" --dir "$dir/streams" --single bench >"$fifo" &
streams=$!
cleanup() { kill "$streams" 2>/dev/null || true; wait "$streams" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT INT TERM
exec 3<"$fifo"
read -r -t 30 line <&3 || { echo "run.sh: the streams did not start" >&2; exit 1; }
url="rtmp://${line##*listening on }/live/bench"
echo "stream: $url"
sleep 2 # let the encoder settle into its pace

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Prints the milliseconds of one run of the command. With a short analysis ffmpeg may find only the
# audio stream and then never stop: such a run is cut at 15 s and counted in "$dir/cut".
time_cmd() {
  local t0 t1; t0=$(now_ms)
  if ! timeout 15 "$@" >/dev/null 2>&1 </dev/null; then echo x >>"$dir/cut"; fi
  t1=$(now_ms); echo $((t1 - t0))
}

ours=$("$build/bench/media/media_bench" first-frame "$url" "$runs" 2>/dev/null | median)
default=$(: >"$dir/cut"; for _ in $(seq "$runs"); do time_cmd ffmpeg -hide_banner -i "$url" -frames:v 1 -f null -; done | median)
defaultcut=$(wc -l <"$dir/cut"); : >"$dir/cut"
tuned=$(for _ in $(seq "$runs"); do
  time_cmd ffmpeg -hide_banner -analyzeduration 500000 -i "$url" -frames:v 1 -f null -; done | median)
tunedcut=$(wc -l <"$dir/cut")
echo "first frame, median of $runs (ms): player $ours, ffmpeg default $default ($defaultcut runs cut at 15 s)," \
  "ffmpeg -analyzeduration 500000 $tuned ($tunedcut runs cut at 15 s)"
awk -v o="$ours" -v d="$default" -v t="$tuned" 'BEGIN {
  printf "  ratio to tuned %.2f (target <= 0.60), ratio to default %.2f (target <= 0.35)\n", o / t, o / d }'

read -r ourcpu frames wall < <("$build/bench/media/media_bench" cpu "$url" "$secs" 2>/dev/null)
/usr/bin/time -o "$dir/time" -f "%U %S" ffmpeg -hide_banner -loglevel error -i "$url" -t "$secs" -f null - \
  </dev/null >/dev/null 2>&1
refcpu=$(tail -1 "$dir/time" | awk '{print $1 + $2}')
echo "CPU for ${secs} s of 720p30 (s): player $ourcpu ($frames frames shown in $wall s), ffmpeg $refcpu"
awk -v o="$ourcpu" -v r="$refcpu" 'BEGIN { printf "  ratio %.2f (target <= 1.50)\n", o / r }'
