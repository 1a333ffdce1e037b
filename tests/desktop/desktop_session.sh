#!/usr/bin/env bash
# Starts or stops a desktop session on Xvfb as a user would meet it, for the tests of the
# PrintScreen key held by the desktop:
#   openbox  openbox with the configuration Debian ships (its rc.xml binds Print to scrot),
#            reading the user's own rc.xml first, as a log-in does;
#   xfce     a private session bus, the Xfce settings store (xfconfd), its settings daemon
#            (xfsettingsd, which grabs the default shortcuts, PrintScreen among them) and its
#            window manager (xfwm4).
#   desktop_session.sh start STATE_DIR openbox|xfce HOME_DIR
#   desktop_session.sh stop STATE_DIR
# start writes STATE_DIR/display (":N") and, for xfce, STATE_DIR/bus (the bus address).
# HOME_DIR is the test's own home: the session reads and writes the same user files.
set -euo pipefail

command=$1
state=$2

# stop_pid FILE PROGRAM
source "$(dirname "$0")/../support/stop_pid.sh"

stop_all() {
  # All asked to end at once (each takes a while), then each waited for as stop_pid does.
  local entry file program pid
  for entry in xfwm4:xfwm4 xfsettingsd:xfsettingsd xfconfd:xfconfd dbus:dbus-daemon \
    openbox:openbox xvfb:Xvfb; do
    file="$state/${entry%%:*}.pid"
    program=${entry#*:}
    [ -f "$file" ] || continue
    pid=$(cat "$file")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ]; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done
  stop_pid "$state/xfwm4.pid" xfwm4
  stop_pid "$state/xfsettingsd.pid" xfsettingsd
  stop_pid "$state/xfconfd.pid" xfconfd
  stop_pid "$state/dbus.pid" dbus-daemon
  stop_pid "$state/openbox.pid" openbox
  stop_pid "$state/xvfb.pid" Xvfb
  rm -f "$state/display" "$state/displayfd" "$state/bus"
}

fail() {
  echo "$1" >&2
  cat "$state"/*.log >&2 || true
  stop_all
  exit 1
}

case "$command" in
start)
  desktop=$3
  home=$4
  mkdir -p "$state" "$home/config" "$home/cache" "$home/runtime"
  # Every run starts from the desktop's defaults, even after a run that was cut short with
  # the key taken over.
  rm -rf "$home/config/xfce4" "$home/config/openbox"
  chmod 700 "$home/runtime"
  stop_all
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  export XDG_RUNTIME_DIR="$home/runtime"
  unset XDG_CONFIG_DIRS SESSION_MANAGER

  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$state/displayfd" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    grep -q . "$state/displayfd" 2>/dev/null && break
    sleep 0.1
  done
  number=$(tr -dc 0-9 <"$state/displayfd")
  [ -n "$number" ] || fail "Xvfb did not start"
  export DISPLAY=":$number"

  case "$desktop" in
  openbox)
    openbox </dev/null >"$state/openbox.log" 2>&1 &
    echo $! >"$state/openbox.pid"
    ;;
  xfce)
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$state/bus.tmp" \
      </dev/null >"$state/dbus.log" 2>&1 &
    echo $! >"$state/dbus.pid"
    for _ in $(seq 100); do
      grep -q . "$state/bus.tmp" 2>/dev/null && break
      sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$state/bus.tmp")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "dbus-daemon did not start"
    export DBUS_SESSION_BUS_ADDRESS
    xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -n1)
    [ -x "$xfconfd" ] || fail "xfconfd is not installed (scripts/setup)"
    "$xfconfd" </dev/null >"$state/xfconfd.log" 2>&1 &
    echo $! >"$state/xfconfd.pid"
    for _ in $(seq 100); do
      xfconf-query -c xfce4-keyboard-shortcuts -l >/dev/null 2>&1 && break
      sleep 0.1
    done
    xfsettingsd --no-daemon --replace </dev/null >"$state/xfsettingsd.log" 2>&1 &
    echo $! >"$state/xfsettingsd.pid"
    xfwm4 --replace --compositor=off </dev/null >"$state/xfwm4.log" 2>&1 &
    echo $! >"$state/xfwm4.pid"
    # The settings daemon has taken the shortcuts once it has copied the defaults.
    for _ in $(seq 100); do
      xfconf-query -c xfce4-keyboard-shortcuts -p /commands/custom/Print >/dev/null 2>&1 && break
      sleep 0.1
    done
    xfconf-query -c xfce4-keyboard-shortcuts -p /commands/custom/Print >/dev/null 2>&1 ||
      fail "xfsettingsd did not set up its shortcuts"
    mv "$state/bus.tmp" "$state/bus"
    ;;
  *)
    fail "unknown desktop: $desktop"
    ;;
  esac

  # The window manager is ready once it has announced itself on the root window.
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      echo "$DISPLAY" >"$state/display"
      echo "$desktop session on $DISPLAY"
      exit 0
    fi
    sleep 0.1
  done
  fail "the window manager did not start"
  ;;
stop)
  stop_all
  ;;
*)
  echo "usage: $0 start STATE_DIR openbox|xfce HOME_DIR | stop STATE_DIR" >&2
  exit 2
  ;;
esac
