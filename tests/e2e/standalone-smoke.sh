#!/usr/bin/env bash
# Starts the standalone application on the X display in $DISPLAY with a settings file seeded with a known
# state, waits for its window, quits it with SIGINT (a clean quit) and checks that it saved its settings file
# where it belongs, with the restored state chunk under "filterState".
set -u
app=$1
stateCheck=$2
[ -n "${DISPLAY:-}" ] || { echo "standalone-smoke: DISPLAY is not set" >&2; exit 1; }

home=$(mktemp -d)
log=$home/app.log
cleanup() {
  [ -n "${pgid:-}" ] && kill -KILL -- "-$pgid" 2>/dev/null
  # The application's own output, for the test runner to check for framework assertions.
  [ -f "$log" ] && sed 's/^/app: /' "$log"
  rm -rf "$home"
}
trap cleanup EXIT

settings=$home/.config/Boomwright/Boomwright.settings
"$stateCheck" seed "$settings" || { echo "standalone-smoke: could not seed $settings" >&2; exit 1; }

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

[ -f "$settings" ] || { echo "standalone-smoke: no settings file at $settings" >&2; find "$home" -type f >&2; exit 1; }
grep -q 'name="windowX"' "$settings" || { echo "standalone-smoke: the application did not save its settings" >&2; cat "$settings" >&2; exit 1; }
"$stateCheck" check "$settings" || { cat "$settings" >&2; exit 1; }
echo "standalone-smoke: passed"
