#!/usr/bin/env bash
# What the window costs, measured the way a user meets it: `molvar --demo` on a private Xvfb,
# the welcome page, no input, then a fixed pointer path over the page. Prints one line each:
#   window mapped: how long from the start until the window shows
#   RSS at rest: resident memory 3 s after the window showed
#   pointer path: frames drawn and CPU ticks (utime + stime of all threads, in clock ticks)
#                 while the pointer makes 200 moves 10 ms apart, and 1 s after
#   source tally: one walk of /usr as the space check before the disk takes it (entries,
#                 bytes of the files, milliseconds)
# A benchmark, not a test: the figures depend on the machine and on what else runs on it.
#   tools/bench.sh [BUILD_DIR]        (make bench BUILD=...)
set -u
build=${1:-build}
binary=$(cd "$build" 2>/dev/null && pwd)/molvar
[ -x "$binary" ] || { echo "bench: no $build/molvar; build first (make build)"; exit 2; }
tally=$(cd "$build" && pwd)/molvar-bench-tally
[ -x "$tally" ] || { echo "bench: no $build/molvar-bench-tally; build first (make build)"; exit 2; }
"$tally" /usr
for t in Xvfb xdotool xdpyinfo; do
  command -v $t >/dev/null || { echo "bench: needs $t (apt-get install xvfb xdotool x11-utils)"; exit 2; }
done

work=$(mktemp -d /tmp/molvar-bench-XXXXXX)
app= xvfb=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 141 180); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "bench: Xvfb did not start"; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
# Frames the window drew: one log line per frame it worked out; a fifth field of 0 marks one
# it found unchanged and did not draw.
frames_drawn() { awk 'NF >= 4 && (NF < 5 || $5 == 1) { n++ } END { print n + 0 }' "$work/frames"; }

# The window reads branding files from its working directory: an empty one keeps them out.
# Probes that would leave the machine point at a closed port on loopback.
start=$(now_ms)
(cd "$work" && MOLVAR_FRAME_LOG="$work/frames" MOLVAR_DNS_PROBE=127.0.0.1:9 \
  MOLVAR_GEOIP_URL=http://127.0.0.1:9/json exec "$binary" --demo) >"$work/out" 2>&1 &
app=$!
wid=
while [ -z "$wid" ]; do
  wid=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  kill -0 "$app" 2>/dev/null || { echo "bench: the window program ended early:"; cat "$work/out"; exit 1; }
  [ $(( $(now_ms) - start )) -lt 30000 ] || { echo "bench: no window within 30 s"; exit 1; }
  sleep 0.01
done
mapped=$(( $(now_ms) - start ))
echo "window mapped: $mapped ms"

sleep 3
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app/status")
awk -v kb="$rss_kb" 'BEGIN { printf "RSS at rest (welcome page, 3 s after the window): %.1f MB\n", kb / 1024 }'

# The path: from the language box down over the check list to the Recheck button, then across
# the page to Next. The first move only brings the pointer into the window.
points=()
path() {  # x0 y0 x1 y1 steps
  local i
  for ((i = 1; i <= $5; i++)); do
    points+=("$(( $1 + ($3 - $1) * i / $5 )) $(( $2 + ($4 - $2) * i / $5 ))")
  done
}
path 300 105 300 430 80
path 300 430 1040 834 120
xdotool mousemove --window "$wid" 300 105
sleep 1
args=()
for p in "${points[@]}"; do args+=(mousemove --window "$wid" $p sleep 0.01); done
ticks0=$(ticks) frames0=$(frames_drawn)
path_start=$(now_ms)
xdotool "${args[@]}"
path_ms=$(( $(now_ms) - path_start ))
sleep 1
ticks1=$(ticks) frames1=$(frames_drawn)
echo "pointer path (${#points[@]} moves, 10 ms apart): $((frames1 - frames0)) frames drawn, $((ticks1 - ticks0)) CPU ticks (path took $path_ms ms)"
