#!/usr/bin/env bash
# Starts the program under a virtual X display, checks the main window comes up, chooses
# File > Exit with the mouse and keyboard, and checks the program ends cleanly.
# usage: start_and_exit.sh PATH_TO_WAVELOT
set -euo pipefail
wavelot=$1
export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d)
# The program runs on the virtual display, whatever platform the other tests use.
export QT_QPA_PLATFORM=xcb
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -uo pipefail
  "$0" & pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^Wavelot v2.7$" | head -n 1)
  [ -n "$wid" ] || { echo "no main window"; exit 1; }
  # On a loaded machine the first click may come before the window takes input: try again.
  for attempt in 1 2 3 4 5; do
    sleep 0.5
    xdotool mousemove --window "$wid" 50 21 click 1   # the "File" button
    sleep 0.7
    xdotool key Up Return                             # the last entry: "Exit"
    for i in $(seq 1 40); do
      if ! kill -0 $pid 2>/dev/null; then wait $pid; exit $?; fi
      sleep 0.1
    done
    echo "attempt $attempt: still running"
  done
  echo "still running after Exit"; exit 1
' "$wavelot"
