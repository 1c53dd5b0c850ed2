#!/usr/bin/env bash
# The first page's hold on the window's thread, in the client's own main window: ./run starts the
# client (home screen filled), then a page is opened in it as a user opening a notification does
# (a push handed to the open client shows the page over the home screen), while `bench_web --probe`
# pings the main window every 5 ms from outside the process (Qt answers from the window's thread)
# and prints the longest wait. Beside it, the same page opened by a bare QWebEngineView in a bare
# window, probed the same way. Each run is a fresh process of each (the engine starts with its
# first page once a process); RUNS interleaved runs, medians printed with the ratio.
# Target: the client's hold within 1.25x of the bare window's (the engine's own start is the floor).
# Runs on an Xvfb of its own, in its own state, cache and runtime folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-5}
target=1.25
bench="$root/build/bench/web/bench_web"
[ -x "$root/build/velmora" ] && [ -x "$bench" ] && [ -x "$root/build/tools/devservice/devservice" ] ||
  { echo "first-page.sh: build first (cmake --build build --target velmora devservice bench_web)" >&2; exit 1; }
command -v xwininfo >/dev/null && command -v Xvfb >/dev/null ||
  { echo "first-page.sh: needs xwininfo and Xvfb (scripts/install-deps)" >&2; exit 1; }

dir=$(mktemp -d /tmp/velmora-bench-firstpage.XXXXXX)
chmod 700 "$dir"
export HOME=$dir/home XDG_STATE_HOME=$dir/state XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config \
  XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/rt
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$dir/pages"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb="" pages="" run_pid="" bare_pid=""
# shellcheck source=bench/run/client.sh
. "$root/bench/run/client.sh"
stop_bare() {
  [ -n "$bare_pid" ] || return 0
  kill "$bare_pid" 2>/dev/null || true
  wait "$bare_pid" 2>/dev/null || true
  bare_pid=""
}
cleanup() {
  stop_run
  stop_bare
  [ -n "$pages" ] && kill "$pages" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# No window manager on the display: the probe takes the answers at the root window.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || { echo "first-page.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(tr -dc 0-9 <"$dir/display")

# The page both open, from a loopback server of its own.
cat >"$dir/pages/activity.html" <<'EOF'
<!doctype html><meta charset="utf-8"><title>新春活动</title>
<body style="font-family:sans-serif"><h1>新春直播季</h1><p>每天登录领取礼物，关注主播参与抽奖。</p>
<ul><li>活动时间：2月1日至2月15日</li><li>奖品：鲜花、日票、周边礼包</li></ul></body>
EOF
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/pages" >"$dir/pages.log" 2>&1 &
pages=$!
for _ in $(seq 1 50); do grep -q 'port [0-9]' "$dir/pages.log" && break; sleep 0.1; done
port=$(grep -o 'port [0-9]*' "$dir/pages.log" | head -n 1 | tr -dc 0-9)
[ -n "$port" ] || { echo "first-page.sh: the page server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/activity.html"

# A viewable top-level window whose name line matches $1.
window_of() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v p="$1" 'index($0, p) {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
  done
  return 1
}
wait_window() {
  local id
  for _ in $(seq 1 1200); do
    id=$(window_of "$1") && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

probe_ms=8000
client_holds=() bare_holds=()
client_window() {
  "$root/run" >>"$dir/run.log" 2>&1 &
  run_pid=$!
  wid=$(wait_window '"维莫拉TV": ("velmora"') || { echo "first-page.sh: no client window (see below)" >&2; cat "$dir/run.log" >&2; exit 1; }
}
# A first start shows the guide pages (and makes the chat account): the measured ones show the home screen.
echo "warm-up start..."
client_window
sleep 5
stop_run
for i in $(seq 1 "$runs"); do
  client_window
  sleep 4 # the home screen fills (its requests and covers)
  "$bench" --probe "$wid" "$probe_ms" >"$dir/probe" &
  probe=$!
  sleep 1
  "$root/run" --push "{\"pushType\":2,\"roomId\":\"$url\"}" >>"$dir/run.log" 2>&1
  wait "$probe" || { echo "first-page.sh: the probe failed on the client's window" >&2; exit 1; }
  read -r client_hold client_median _ <"$dir/probe"
  stop_run

  "$bench" --bare-window "$url" 2000 >>"$dir/bare.log" 2>&1 &
  bare_pid=$!
  wid=$(wait_window '"bare web view"') || { echo "first-page.sh: no bare window" >&2; cat "$dir/bare.log" >&2; exit 1; }
  "$bench" --probe "$wid" "$probe_ms" >"$dir/probe" || { echo "first-page.sh: the probe failed on the bare window" >&2; exit 1; }
  read -r bare_hold bare_median _ <"$dir/probe"
  stop_bare

  client_holds+=("$client_hold") bare_holds+=("$bare_hold")
  echo "run $i: client's main window held ${client_hold} ms (median answer ${client_median} ms), bare window ${bare_hold} ms (median ${bare_median} ms); load average $(cut -d' ' -f1 /proc/loadavg)"
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ours=$(printf '%s\n' "${client_holds[@]}" | median)
ref=$(printf '%s\n' "${bare_holds[@]}" | median)
ratio=$(echo "scale=2; $ours / $ref" | bc)
verdict=$(if [ "$(echo "$ratio <= $target" | bc)" = 1 ]; then echo ok; else echo OVER; fi)
echo
echo "first page's hold, median of $runs: client's main window ${ours} ms, bare QWebEngineView ${ref} ms; ratio ${ratio}x   target <= ${target}x   $verdict"
[ "$verdict" = ok ]
