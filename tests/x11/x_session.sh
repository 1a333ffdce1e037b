#!/usr/bin/env bash
# Starts or stops the X session of the X11 tests: Xvfb on a display number it picks itself
# (so parallel suites never share one) and openbox with our own configuration.
#   x_session.sh start STATE_DIR OPENBOX_RC [WIDTHxHEIGHT [DEPTH]]
#   x_session.sh stop STATE_DIR
# start writes STATE_DIR/display (":N") for the tests, and the process ids that stop ends.
set -euo pipefail

command=$1
state=$2

# stop_pid FILE PROGRAM
source "$(dirname "$0")/../support/stop_pid.sh"

case "$command" in
start)
  rc=$3
  size=${4:-1280x1024}
  depth=${5:-24}
  mkdir -p "$state/home"
  # A session left over from an interrupted run goes first.
  stop_pid "$state/openbox.pid" openbox
  stop_pid "$state/xvfb.pid" Xvfb
  rm -f "$state/display" "$state/displayfd"

  # -displayfd: the server takes the first free display number and writes it when ready.
  # -noreset: without it the server resets whenever its last client leaves.
  Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset \
    3>"$state/displayfd" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    grep -q . "$state/displayfd" 2>/dev/null && break
    sleep 0.1
  done
  number=$(tr -dc 0-9 <"$state/displayfd")
  if [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    stop_pid "$state/xvfb.pid" Xvfb
    exit 1
  fi
  display=":$number"

  HOME="$state/home" XDG_CONFIG_HOME="$state/home/config" XDG_CACHE_HOME="$state/home/cache" \
    DISPLAY="$display" openbox --config-file "$rc" </dev/null >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"
  # openbox is ready once it has announced itself on the root window.
  for _ in $(seq 100); do
    if xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      echo "$display" >"$state/display"
      echo "X session on $display"
      exit 0
    fi
    sleep 0.1
  done
  echo "openbox did not start:" >&2
  cat "$state/openbox.log" >&2
  stop_pid "$state/openbox.pid" openbox
  stop_pid "$state/xvfb.pid" Xvfb
  exit 1
  ;;
stop)
  stop_pid "$state/openbox.pid" openbox
  stop_pid "$state/xvfb.pid" Xvfb
  rm -f "$state/display" "$state/displayfd"
  ;;
*)
  echo "usage: $0 start STATE_DIR OPENBOX_RC [WIDTHxHEIGHT [DEPTH]] | stop STATE_DIR" >&2
  exit 2
  ;;
esac
