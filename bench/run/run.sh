#!/usr/bin/env bash
# ./run as a user meets it, on a built tree and with the streams' loops already made (one warm-up
# start makes them and the chat account):
#  - time from starting ./run to the client's first window on screen, median of RUNS starts, with
#    the part before the client process started (the script's own) beside it;
#  - CPU time of the streams (nginx and every publisher it starts) over 30 s with no room open,
#    then over 30 s with one room playing in the client (handed over as a URL);
#  - the client's own CPU over those 30 s with the room playing, drawn as on a machine without a
#    GPU (Mesa's software renderer, LIBGL_ALWAYS_SOFTWARE=1), beside ffplay on the same stream at
#    the portrait player's size for as long, and beside the same client started where no OpenGL
#    context can be made at all (QT_XCB_GL_INTEGRATION=none: its window is surely drawn without it);
#    the client's resident memory on the home screen and in the room, both ways.
# Prints the figures beside their targets and exits 1 when one is missed: first window within 3 s
# (median); streams with no room open under 2% of one core, one room playing under 10%; the playing
# client at most 0.45x ffplay, and within 1.2x of the client without OpenGL.
# Runs in its own state, cache and runtime folders; uses $DISPLAY, or its own Xvfb without one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-10}
secs=${SECONDS_MEASURED:-30}
room=4f9a1c2e7b3d4e5f8a9b0c1d2e3f4a5b # room1, live in the fixtures
[ -x "$root/build/velmora" ] && [ -x "$root/build/tools/devservice/devservice" ] ||
  { echo "run.sh: build the tree first (./run or cmake --build build --target velmora devservice)" >&2; exit 1; }
command -v xwininfo >/dev/null || { echo "run.sh: needs xwininfo (x11-utils; scripts/install-deps)" >&2; exit 1; }
source "$root/tools/programs.sh"

dir=$(mktemp -d /tmp/velmora-bench-run.XXXXXX)
chmod 700 "$dir"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
export HOME=$dir/home XDG_STATE_HOME=$dir/state XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config \
  XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/rt
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb=""
run_pid=""
# shellcheck source=bench/run/client.sh
. "$root/bench/run/client.sh"
cleanup() {
  stop_run
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 199); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  "$(program_path Xvfb)" ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:$n
  for _ in $(seq 1 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
fi

now() { date +%s.%N; }
# The client's main window, mapped.
window_shown() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"维莫拉TV": \("velmora"/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
uptime_now() { local u _; read -r u _ </proc/uptime; echo "$u"; }
# When process $1 started, in seconds of /proc/uptime (10 ms steps).
started_at() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  echo "scale=2; $(echo "${stat##*) }" | awk '{print $20}') / $(getconf CLK_TCK)" | bc
}
# Starts ./run; sets `elapsed` to the seconds until its window shows (or fails after 60 s), and
# `script` to the part of it before the client started (the rest is the client's own start).
start_run() {
  local t0 t1 u0 client
  t0=$(now)
  u0=$(uptime_now)
  "$root/run" "$@" >>"$dir/run.log" 2>&1 &
  run_pid=$!
  for _ in $(seq 1 1200); do
    if window_shown; then
      t1=$(now)
      elapsed=$(echo "$t1 - $t0" | bc)
      client=$(pgrep -P "$run_pid" -f 'build/velmora --late-options' | head -n 1 || true)
      script=$(echo "$(started_at "$client" || echo "$u0") - $u0" | bc)
      return 0
    fi
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "run.sh: no window from ./run (see $dir/run.log)" >&2
  cat "$dir/run.log" >&2
  return 1
}
# CPU seconds of the streams so far: every process under start-streams, with what their reaped
# children used (so publishers that came and went count).
streams_cpu() {
  local top pids
  top=$(pgrep -f "start-streams --dir $XDG_RUNTIME_DIR/" | head -n 1)
  [ -n "$top" ] || { echo 0; return; }
  pids=$top
  local frontier=$top next
  while [ -n "$frontier" ]; do
    next=$(for p in $frontier; do pgrep -P "$p" || true; done)
    pids="$pids $next"
    frontier=$next
  done
  local ticks=0 p f
  for p in $pids; do
    # Fields after the command name: utime stime cutime cstime are 14-17 of the whole line.
    f=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13 + $14 + $15}') || continue
    ticks=$((ticks + ${f:-0}))
  done
  echo "scale=3; $ticks / $(getconf CLK_TCK)" | bc
}
client_pid() { pgrep -P "$run_pid" -f 'build/velmora --late-options' | head -n 1; }
# CPU ticks of process $1 so far (utime + stime).
process_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
resident_mb() { awk '/^VmRSS/ {printf "%.0f\n", $2 / 1024}' "/proc/$1/status"; }
# The client's share of a core over $secs with the room playing (it opens first); sets room_cpu
# and the memory figures.
measure_room() {
  local pid t0 t1
  pid=$(client_pid)
  home_mb=$(resident_mb "$pid")
  "$root/run" -- "velmora://www.velmora.tv/live/$room" >>"$dir/run.log" 2>&1
  sleep 5 # the room opens and its stream starts
  t0=$(process_ticks "$pid"); c0=$(streams_cpu); sleep "$secs"; c1=$(streams_cpu); t1=$(process_ticks "$pid")
  room_cpu=$(echo "scale=2; 100 * ($t1 - $t0) / $(getconf CLK_TCK) / $secs" | bc)
  playing=$(echo "scale=2; 100 * ($c1 - $c0) / $secs" | bc)
  room_mb=$(resident_mb "$pid")
}
loops_made() { [ "$(find "$XDG_CACHE_HOME/velmora/streams" -name '*.flv' 2>/dev/null | wc -l)" -ge "$1" ]; }

echo "warm-up start (chat account, stream loops)..."
live=$("$root/build/tools/devservice/devservice" --live-streams 2>/dev/null | wc -l)
start_run
for _ in $(seq 1 600); do loops_made $((live * 3)) && break; sleep 0.5; done
stop_run

times=()
scripts=()
for i in $(seq 1 "$runs"); do
  # No client of an earlier start may still be open (it would take the start over).
  window_shown && { echo "run.sh: a client is still open" >&2; exit 1; }
  start_run
  times+=("$elapsed")
  scripts+=("$script")
  echo "start $i: first window after $elapsed s (./run until the client starts $script s, the client $(echo "$elapsed - $script" | bc) s; load average $(cut -d' ' -f1 /proc/loadavg))"
  [ "$i" -lt "$runs" ] && stop_run
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
first=$(printf '%s\n' "${times[@]}" | median)
first_script=$(printf '%s\n' "${scripts[@]}" | median)
first_load=$(cut -d' ' -f1-3 /proc/loadavg)

sleep 3 # let the start settle
c0=$(streams_cpu); sleep "$secs"; c1=$(streams_cpu)
idle=$(echo "scale=2; 100 * ($c1 - $c0) / $secs" | bc)

measure_room
publishers=$(grep -c "exec: starting managed child" "$XDG_RUNTIME_DIR"/velmora-run.*/streams/error.log 2>/dev/null || echo 0)
gl_cpu=$room_cpu gl_home_mb=$home_mb gl_room_mb=$room_mb streams_playing=$playing
# ffplay on the stream the room plays (its default quality), in a window of the player's size.
stream=$(grep -o 'streams at rtmp://[^ ]*/live' "$dir/run.log" | tail -n 1 | cut -d' ' -f3)/room1_hd
/usr/bin/time -o "$dir/time" -f "%U %S" timeout -s INT "$secs" ffplay -hide_banner -loglevel error \
  -x 375 -y 211 "$stream" </dev/null >/dev/null 2>"$dir/ffplay.err" || true
ffplay_cpu=$(awk -v t="$(tail -n 1 "$dir/time")" -v s="$secs" 'BEGIN { split(t, a, " "); printf "%.2f", 100 * (a[1] + a[2]) / s }')
# The same client where no OpenGL context can be made.
stop_run
QT_XCB_GL_INTEGRATION=none start_run
sleep 3
measure_room
nogl_cpu=$room_cpu

verdict() { if [ "$(echo "$1 < $2" | bc)" = 1 ]; then echo "ok"; else echo "OVER"; fi; }
ratio() { echo "scale=2; $1 / $2" | bc; }
ffplay_ratio=$(ratio "$gl_cpu" "$ffplay_cpu")
nogl_ratio=$(ratio "$gl_cpu" "$nogl_cpu")
echo
echo "first window after ./run (median of $runs; reference: none):  ${first} s      target <= 3 s     $(verdict "$first" 3.001)"
echo "  of it ./run until the client starts ${first_script} s (median); load average then $first_load"
echo "streams, no room open, ${secs} s:             ${idle}% of a core   target < 2%     $(verdict "$idle" 2)"
echo "streams, one room playing, ${secs} s:         ${streams_playing}% of a core   target < 10%    $(verdict "$streams_playing" 10)"
echo "client, room playing, ${secs} s (LIBGL_ALWAYS_SOFTWARE=1): ${gl_cpu}% of a core; ffplay on its stream ${ffplay_cpu}%;"
echo "  ratio ${ffplay_ratio}x   target <= 0.45x   $(verdict "$ffplay_ratio" 0.4501)"
echo "  the client on a display without OpenGL ${nogl_cpu}%: ratio ${nogl_ratio}x   target <= 1.2x   $(verdict "$nogl_ratio" 1.2001)"
echo "  resident memory, home screen / room: ${gl_home_mb} / ${gl_room_mb} MB (without OpenGL ${home_mb} / ${room_mb} MB)"
echo "(publishers nginx started while playing: $publishers; $(nproc) cores, load average now $(cut -d' ' -f1-3 /proc/loadavg):"
echo " the window's time grows with the load, the streams' figures hardly do)"
[ "$(verdict "$first" 3.001)" = ok ] && [ "$(verdict "$idle" 2)" = ok ] && [ "$(verdict "$streams_playing" 10)" = ok ] &&
  [ "$(verdict "$ffplay_ratio" 0.4501)" = ok ] && [ "$(verdict "$nogl_ratio" 1.2001)" = ok ]
