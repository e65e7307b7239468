#!/usr/bin/env bash
# Runs every test through CTest. Window tests need an X display: without one, a private Xvfb is started.
set -u
build=${1:-build}
export MOLVAR_DNS_PROBE=127.0.0.1:9
export MOLVAR_GEOIP_URL=http://127.0.0.1:9/json
xvfb_pid=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 130); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
  Xvfb :$n -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
fi
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; }
trap cleanup EXIT
cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600
