#!/usr/bin/env bash
# The player beside the ffmpeg tools on the same local RTMP stream (1280x720, 30 fps, one key frame
# a second), in interleaved rounds, medians printed with both sides, the ratio and the target:
#  - first frame, for what the player controls: the stream reaches both sides through a relay of
#    ours (keyframe-proxy.py) that notes when the first key frame's last byte was handed over;
#    from there to the first picture: `media_bench first-frame` (its view painted) beside
#    `ffmpeg -analyzeduration 500000 -i URL -frames:v 1` (its first output frame, read from a
#    pipe), both on the monotonic clock. Every run counts: a run without a picture counts as
#    never. Each run starts at a random moment of the key-frame second (never back to back).
#    Targets: ours at most 100 ms (median), and the player ready to play (stream opened and
#    probed) before the key frame arrives in at least 95% of runs. Start to exit of each process
#    is printed beside it for information, and for each run of ours the time from its start to
#    ready and to the key frame, with the steps to ready (their medians at the end).
#  - CPU per shown frame of a playing room at the portrait player's size (375x211): `media_bench
#    cpu` beside `ffplay` on the same stream in a window of the same size, both drawn on the same X
#    display (Xvfb started here unless DISPLAY is set; SDL's software renderer, no sound on either
#    side: the machine has no audio device). Target: ours at most 0.7 x.
# Exits 1 when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/tools/programs.sh"
ffmpeg=$(program_path ffmpeg)
ffplay=$(program_path ffplay)
runs=${RUNS:-20}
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
proxy=""
cleanup() {
  if [ -n "$proxy" ]; then kill "$proxy" 2>/dev/null || true; wait "$proxy" 2>/dev/null || true; fi
  kill "$streams" 2>/dev/null || true; wait "$streams" 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
exec 3<"$fifo"
read -r -t 30 line <&3 || { echo "run.sh: the streams did not start" >&2; exit 1; }
nginx_port=${line##*:}
url="rtmp://127.0.0.1:$nginx_port/live/bench"
echo "stream: $url"
# The relay the first-frame runs go through.
proxy_port=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 40000))
  (exec 4<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { proxy_port=$p; break; }
done
python3 "$root/bench/media/keyframe-proxy.py" "$proxy_port" "$nginx_port" "$dir/keyframes" >"$dir/proxy.out" 2>&1 &
proxy=$!
for _ in $(seq 1 100); do grep -q listening "$dir/proxy.out" 2>/dev/null && break; sleep 0.05; done
relayed="rtmp://127.0.0.1:$proxy_port/live/bench"
sleep 2 # let the encoder settle into its pace

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# "met" or "OVER" for a ratio against its target (a missing side counts as over).
verdict() { awk -v o="$1" -v r="$2" -v t="$3" 'BEGIN { if (o !~ /^[0-9.]+$/ || r !~ /^[0-9.]+$/ || r <= 0 || o / r > t) print "OVER"; else print "met" }'; }
ratio() { awk -v o="$1" -v r="$2" 'BEGIN { if (o !~ /^[0-9.]+$/ || r !~ /^[0-9.]+$/ || r <= 0) print "nan"; else printf "%.2f", o / r }'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
random_pause() { sleep "$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", 0.3 + rand() }')"; }
never=99999 # a run without a picture, in milliseconds
shown() { awk -v n=$never '{ print ($1 >= n) ? "none" : $1 }'; }
keyframe() { awk '/keyframe/ {t = $3} END {print t}' "$dir/keyframes" 2>/dev/null; }
# One run of ours: appends "key-to-picture ready(1/0) start-to-exit" (ms) to $dir/ours, then where
# the time to ready went, from the process's start (ms): "ready key-frame exec-to-main Qt-and-view
# player-before-engine connect-to-play play-to-opened probe to-window-thread" (- when unknown).
run_ours() {
  : >"$dir/keyframes"
  local t0 t1 out k
  t0=$(now_ms)
  # The start is taken just before the exec, so the launcher's own start-up is not counted.
  out=$(timeout 15 python3 -c 'import os, sys, time
print("start %.6f" % time.monotonic(), flush=True)
os.execv(sys.argv[1], sys.argv[1:])' "$build/bench/media/media_bench" first-frame "$relayed" "$size" 2>/dev/null </dev/null) || out=""
  t1=$(now_ms)
  k=$(keyframe)
  awk -v k="$k" -v out="$out" -v w=$((t1 - t0)) -v never=$never 'BEGIN {
    n = split(out, a, /[ \n]/); for (i = 1; i < n; i += 2) v[a[i]] = a[i + 1]
    s = v["start"]
    steps = "-"
    if (v["prepared"] != "" && s != "")
      steps = sprintf("%.0f %s %.0f %.0f %.0f %.0f %.0f %.0f %.0f", (v["prepared"] - s) * 1000, k == "" ? "-" : sprintf("%.0f", (k - s) * 1000),
                      (v["main"] - s) * 1000, (v["preparing"] - v["main"]) * 1000, (v["engine"] - v["preparing"]) * 1000,
                      (v["play"] - v["engine"]) * 1000, (v["opened"] - v["play"]) * 1000, (v["probed"] - v["opened"]) * 1000,
                      (v["prepared"] - v["probed"]) * 1000)
    if (k == "" || v["painted"] == "") { print never, 0, (v["painted"] == "" ? never : w), steps; exit }
    printf "%.1f %d %d %s\n", (v["painted"] - k) * 1000, (v["prepared"] != "" && v["prepared"] < k), w, steps }' >>"$dir/ours"
}
# One run of ffmpeg: appends "key-to-first-output-frame start-to-exit" (ms) to $dir/ref.
run_ref() {
  : >"$dir/keyframes"
  local t0 t1 first k
  t0=$(now_ms)
  first=$(timeout 15 "$ffmpeg" -hide_banner -nostdin -loglevel error -analyzeduration 500000 -i "$relayed" -frames:v 1 \
    -f rawvideo -pix_fmt yuv420p pipe:1 2>/dev/null |
    python3 -c 'import sys, time
if sys.stdin.buffer.read(1): print("%.6f" % time.monotonic())
sys.stdin.buffer.read()') || true
  t1=$(now_ms)
  k=$(keyframe)
  awk -v k="$k" -v f="$first" -v w=$((t1 - t0)) -v never=$never 'BEGIN {
    if (k == "" || f == "") print never, (f == "" ? never : w); else printf "%.1f %d\n", (f - k) * 1000, w }' >>"$dir/ref"
}

: >"$dir/ours"; : >"$dir/ref"
for i in $(seq "$runs"); do
  random_pause; run_ours
  random_pause; run_ref
  echo "  run $i: key frame to picture: player $(tail -1 "$dir/ours" | cut -d' ' -f1 | shown) ms" \
    "(ready before it: $(tail -1 "$dir/ours" | cut -d' ' -f2)), ffmpeg $(tail -1 "$dir/ref" | cut -d' ' -f1 | shown) ms;" \
    "player from its start: ready $(tail -1 "$dir/ours" | cut -d' ' -f4) ms, key frame $(tail -1 "$dir/ours" | cut -d' ' -f5) ms;" \
    "from the play command: ready $(tail -1 "$dir/ours" | awk '$4 != "-" {print $10 + $11 + $12}') ms" \
    "(open $(tail -1 "$dir/ours" | awk '$4 != "-" {print $10}') ms, then to the window's thread $(tail -1 "$dir/ours" | awk '$4 != "-" {print $12}') ms)"
done
ours=$(cut -d' ' -f1 "$dir/ours" | median | shown); ref=$(cut -d' ' -f1 "$dir/ref" | median | shown)
ready=$(awk '$2 == 1' "$dir/ours" | wc -l)
ournone=$(awk -v n=$never '$1 >= n' "$dir/ours" | wc -l); refnone=$(awk -v n=$never '$1 >= n' "$dir/ref" | wc -l)
ourwhole=$(awk -v n=$never '$3 < n {print $3}' "$dir/ours" | median); refwhole=$(awk -v n=$never '$2 < n {print $2}' "$dir/ref" | median)
echo "first frame, from the key frame's arrival to the first picture, median of $runs interleaved runs, every run" \
  "counted (ms): player $ours ($ournone without a picture), ffmpeg -analyzeduration 500000 -frames:v 1 $ref" \
  "($refnone without a picture)"
first_verdict=$(awk -v o="$ours" 'BEGIN { print (o != "nan" && o != "none" && o <= 100) ? "met" : "OVER" }')
ready_verdict=$(awk -v r="$ready" -v n="$runs" 'BEGIN { print (r >= 0.95 * n) ? "met" : "OVER" }')
echo "  ratio $(ratio "$ours" "$ref") (for information; nan when a side's median run showed no picture)"
echo "  target: player at most 100 ms: $first_verdict"
echo "  player ready before the key frame in $ready of $runs runs; target at least 95%: $ready_verdict"
echo "  whole process, start to exit, runs with a picture (ms, for information): player $ourwhole, ffmpeg $refwhole"
step() { awk -v c="$1" '$4 != "-" && NF >= c {print $c}' "$dir/ours" | median; }
echo "  player, start to ready, median (ms): $(step 4), of which: exec to main() $(step 6), Qt and the view (the" \
  "benchmark's own start-up) $(step 7), the player before its engine (sound device) $(step 8), RTMP connect and" \
  "handshake to the play command $(step 9), from the play command until the stream is open (the server's first" \
  "packet) $(step 10), probing $(step 11), to the window's thread $(step 12); key frame from the start $(step 5)." \
  "The server sends the key frame that comes next after the play command: only the time after it decides the ratio."

# The CPU part draws on an X display, the same one for both sides.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:${BENCH_DISPLAY:-97}
  "$(program_path Xvfb)" "$DISPLAY" -screen 0 1280x1024x24 >/dev/null 2>&1 &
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
  /usr/bin/time -o "$dir/time" -f "%U %S" timeout -s INT "$secs" "$ffplay" -hide_banner -loglevel error -stats -an \
    -x "$w" -y "$h" "$url" </dev/null >/dev/null 2>"$dir/ffplay.err" || true
  dropped=$(tr '\r' '\n' <"$dir/ffplay.err" | grep -o 'fd= *[0-9]*' | tail -1 | tr -dc 0-9)
  awk -v t="$(tail -1 "$dir/time")" -v s="$secs" -v d="${dropped:-0}" 'BEGIN {
    split(t, a, " "); f = s * 30 - d; if (f > 0) printf "%.4f\n", (a[1] + a[2]) * 1000 / f }' >>"$dir/refcpu"
done
ourcpu=$(median <"$dir/ourcpu"); refcpu=$(median <"$dir/refcpu")
echo "CPU per shown frame, ${secs} s of 720p30 at ${size}, median of $rounds interleaved rounds (ms): player $ourcpu, ffplay $refcpu"
cpu_verdict=$(verdict "$ourcpu" "$refcpu" 0.70)
echo "  ratio $(ratio "$ourcpu" "$refcpu") (target <= 0.70): $cpu_verdict"
[ "$first_verdict" = met ] && [ "$ready_verdict" = met ] && [ "$cpu_verdict" = met ]
