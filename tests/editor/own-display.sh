#!/usr/bin/env bash
# Runs the command on an X display of its own: a private Xvfb that picks a free display number itself, so
# that tests running side by side never see, cover or grab each other's windows.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number < "$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
[ -n "$number" ] || { echo "own-display: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$number" "$@"
