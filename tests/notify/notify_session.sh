#!/usr/bin/env bash
# Starts or stops the session of the notification and tray tests: the X session of the X11 tests (Xvfb
# and openbox) and two private session buses for it. "bus" is a session bus as a desktop
# has one: it starts the notification daemon (xfce4-notifyd) and xfconfd on demand from
# the installed service files. "bare-bus" starts nothing: a desktop without a notification
# service. Neither is the bus of the user running the tests.
#   notify_session.sh start STATE_DIR OPENBOX_RC
#   notify_session.sh stop STATE_DIR
# start writes STATE_DIR/display, STATE_DIR/bus and STATE_DIR/bare-bus (the addresses).
set -euo pipefail

command=$1
state=$2
here=$(dirname "$0")

source "$here/../support/stop_pid.sh"

stop_buses() {
  stop_pid "$state/bus.pid" dbus-daemon
  stop_pid "$state/bare-bus.pid" dbus-daemon
  rm -f "$state/bus" "$state/bare-bus"
}

# start_bus NAME CONFIG_ARGUMENT...: a bus whose address goes to STATE_DIR/NAME.
start_bus() {
  local name=$1
  shift
  rm -f "$state/$name.address"
  dbus-daemon "$@" --nofork --nopidfile --print-address=1 \
    </dev/null >"$state/$name.address" 2>"$state/$name.log" &
  echo $! >"$state/$name.pid"
  for _ in $(seq 100); do
    if grep -q . "$state/$name.address" 2>/dev/null; then
      head -1 "$state/$name.address" >"$state/$name"
      return 0
    fi
    sleep 0.1
  done
  echo "dbus-daemon ($name) did not start:" >&2
  cat "$state/$name.log" >&2
  return 1
}

case "$command" in
start)
  rc=$3
  mkdir -p "$state"
  stop_buses
  "$here/../x11/x_session.sh" start "$state/x" "$rc"
  cp "$state/x/display" "$state/display"
  home="$state/x/home"
  mkdir -p "$home/config" "$home/cache" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  # What the bus starts on demand (the notification daemon, xfconfd) runs on this display
  # and in this session's home.
  export DISPLAY
  DISPLAY=$(cat "$state/display")
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
  unset DBUS_SESSION_BUS_ADDRESS
  # The panel that the tray tests start: one panel with the systray plugin, which hosts
  # StatusNotifierItems and XEmbed icons alike (without a configuration the panel would
  # ask what to do first).
  panel_config="$home/config/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$panel_config"
  cp "$here/xfce4-panel.xml" "$panel_config/xfce4-panel.xml"
  start_bus bus --session
  cat >"$state/bare-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  start_bus bare-bus --config-file="$state/bare-bus.conf"
  echo "desktop session on $DISPLAY, bus $(cat "$state/bus")"
  ;;
stop)
  stop_buses
  "$here/../x11/x_session.sh" stop "$state/x"
  rm -f "$state/display"
  ;;
*)
  echo "usage: $0 start STATE_DIR OPENBOX_RC | stop STATE_DIR" >&2
  exit 2
  ;;
esac
