#!/usr/bin/env bash
# Starts the standalone application on the X display in $DISPLAY, waits for its window, quits it
# with SIGINT (a clean quit) and checks that it saved its settings file where it belongs.
set -u
app=$1
[ -n "${DISPLAY:-}" ] || { echo "standalone-smoke: DISPLAY is not set" >&2; exit 1; }

home=$(mktemp -d)
log=$home/app.log
cleanup() {
  [ -n "${pgid:-}" ] && kill -KILL -- "-$pgid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

HOME=$home setsid "$app" >"$log" 2>&1 &
pid=$!
pgid=$pid

window=""
for _ in $(seq 1 300); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Boomwright"' | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "standalone-smoke: no window titled Boomwright appeared" >&2
  cat "$log" >&2
  exit 1
fi
echo "window: $window"

kill -INT "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "standalone-smoke: the application did not quit on SIGINT" >&2
  exit 1
fi
wait "$pid"
status=$?
kill -TERM -- "-$pgid" 2>/dev/null
[ "$status" -eq 0 ] || { echo "standalone-smoke: exit status $status" >&2; cat "$log" >&2; exit 1; }

settings=$home/.config/Boomwright/Boomwright.settings
[ -f "$settings" ] || { echo "standalone-smoke: no settings file at $settings" >&2; find "$home" -type f >&2; exit 1; }
grep -q 'name="filterState"' "$settings" || { echo "standalone-smoke: settings hold no filterState" >&2; cat "$settings" >&2; exit 1; }
echo "standalone-smoke: passed"
