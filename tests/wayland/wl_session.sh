#!/usr/bin/env bash
# Starts or stops the Wayland session of the Wayland tests: a private session bus, sway on its
# headless back end with the pixman renderer (no GPU, no input devices), the desktop portal
# with its wlroots back end (and the PipeWire daemon that back end needs), a second bus that starts nothing, and on request a
# status-notifier tray host (waybar).
#   wl_session.sh start STATE_DIR [--size WIDTHxHEIGHT] [--tray]
#   wl_session.sh stop STATE_DIR
# sway refuses to run as root. Run as root (as CI does), the whole session runs as the system
# user quorvel-session, which scripts/setup creates; run as anyone else, as that user.
# start writes STATE_DIR/env, which the tests source (or read through in_session.sh):
# WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, SWAYSOCK, the session's home and
# QUORVEL_SESSION_USER. STATE_DIR/bare-bus holds the address of the bus that starts nothing.
set -euo pipefail

command=${1:-}
state=${2:+$(realpath -m "$2")}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session_user.sh"

if [ -z "$state" ]; then
  echo "usage: $0 start STATE_DIR [--size WIDTHxHEIGHT] [--tray] | stop STATE_DIR" >&2
  exit 2
fi

# The processes the session consists of, stopped in this order (clients before the
# compositor, the buses last). Each NAME.pid file holds a pid, NAME.comm what it runs.
parts=(tray portal portal-gtk portal-wlr pipewire activated sway bare-bus bus)

# alive PID: the process runs (a zombie that waits for its reaper counts as ended).
alive() {
  [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}

# stop_parts NAME...: ends the processes of the parts, but only those still running what was
# recorded (a pid of a session that ended long ago may belong to an unrelated process by now):
# all are asked to end at once, in the order given; after 5 s the rest are killed.
stop_parts() {
  local name file pid pids=()
  for name in "$@"; do
    for file in "$state/$name".pid "$state/$name".*.pid; do
      [ -f "$file" ] || continue
      pid=$(cat "$file")
      if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$(cat "${file%.pid}.comm" 2>/dev/null)" ]; then
        kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
      fi
      rm -f "$file" "${file%.pid}.comm"
    done
  done
  for _ in $(seq 50); do
    local left=()
    for pid in "${pids[@]}"; do
      alive "$pid" && left+=("$pid")
    done
    [ ${#left[@]} -eq 0 ] && return 0
    pids=("${left[@]}")
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

# remember NAME PID [COMM]: records a process of the session for stop, with the name the
# kernel gives it once it runs (a started process is still in_session.sh for a moment).
remember() {
  echo "$2" >"$state/$1.pid"
  if [ $# -ge 3 ]; then
    echo "$3" >"$state/$1.comm"
  else
    cat "/proc/$2/comm" >"$state/$1.comm" 2>/dev/null || true
  fi
}

stop_session() {
  # What the bus started on demand (the portal's document store, its permission store) is
  # found through the bus itself while it still runs.
  if [ -f "$state/env" ] && [ -f "$state/bus.pid" ]; then
    local i=0 pid
    for pid in $(bus_client_pids 2>/dev/null); do
      if ! grep -qx "$pid" "$state"/*.pid 2>/dev/null; then
        remember "activated.$i" "$pid"
        i=$((i + 1))
      fi
    done
  fi
  stop_parts "${parts[@]}"
  rm -f "$state/env" "$state/bare-bus"
  if [ -L "$state/runtime" ]; then
    local runtime
    runtime=$(readlink "$state/runtime")
    case "$runtime" in /tmp/quorvel-wayland.*) rm -rf "$runtime" ;; esac
    rm -f "$state/runtime"
  fi
}

# The process ids of every connection on the session bus (but the bus itself).
bus_client_pids() {
  local names name
  names=$("$here/in_session.sh" "$state" dbus-send --session --print-reply=literal \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames)
  for name in $names; do
    case "$name" in
    :*)
      "$here/in_session.sh" "$state" dbus-send --session --print-reply=literal \
        --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
        awk '{print $2}'
      ;;
    esac
  done | sort -u
}

# wait_for_name NAME PART: waits until NAME has an owner on the session bus.
wait_for_name() {
  for _ in $(seq 150); do
    if "$here/in_session.sh" "$state" dbus-send --session --print-reply=literal \
      --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
      "string:$1" 2>/dev/null | grep -q true; then
      return 0
    fi
    sleep 0.1
  done
  echo "$2 did not take $1 on the session bus:" >&2
  cat "$state/$2.log" >&2
  return 1
}

# start_bus NAME CONFIG: a dbus-daemon whose address goes to STATE_DIR/NAME.address.
start_bus() {
  local name=$1 config=$2
  : >"$state/$name.address"
  chown "$session_uid:$session_gid" "$state/$name.address"
  "$here/in_session.sh" "$state" dbus-daemon --config-file="$config" --nofork --nopidfile \
    --print-address=1 \
    </dev/null >"$state/$name.address" 2>"$state/$name.log" &
  remember "$name" $! dbus-daemon
  for _ in $(seq 100); do
    if grep -q . "$state/$name.address" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "dbus-daemon ($name) did not start:" >&2
  cat "$state/$name.log" >&2
  return 1
}

bus_config() {
  # $1: the element that says which services the bus may start
  cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$runtime</listen>
  $1
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

case "$command" in
start)
  shift 2
  size=1920x1080
  tray=0
  while [ $# -gt 0 ]; do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --tray) tray=1; shift ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
    esac
  done
  mkdir -p "$state"
  stop_session
  session_user_or_fail
  # The session user must reach the build tree: the tests run our programs from it. Run as
  # root (CI), a checkout below a private folder (/root, say) is opened for passing
  # through, and nothing more: execute for others on each folder above the tree that lacks
  # it, never read, and nothing inside the tree.
  if [ "$(id -u)" -eq 0 ] && ! as_session_user test -x "$state"; then
    dir=$(dirname "$state")
    while [ "$dir" != / ]; do
      if [ "$(( 0$(stat -c %a "$dir") & 01 ))" -eq 0 ]; then
        echo "opening $dir for passing through (o+x), so that $session_user reaches the build tree" >&2
        chmod o+x "$dir"
      fi
      dir=$(dirname "$dir")
    done
  fi
  if ! as_session_user test -x "$state"; then
    echo "$session_user cannot enter $state: the build tree must be readable by that user" >&2
    exit 1
  fi
  # The runtime directory holds the sockets, whose paths must stay short (108 bytes at most):
  # a private directory in /tmp, which STATE_DIR/runtime points to.
  runtime=$(mktemp -d /tmp/quorvel-wayland.XXXXXX)
  ln -s "$runtime" "$state/runtime"
  home="$state/home"
  mkdir -p "$home/config/sway" "$home/config/xdg-desktop-portal" \
    "$home/config/waybar" "$home/cache" "$home/data" "$home/state" "$state/files"
  chmod 700 "$runtime"
  chown -R "$session_uid:$session_gid" "$runtime" "$home" "$state/files"

  # The environment every program of the session gets (in_session.sh reads it).
  cat >"$state/env" <<ENV
export QUORVEL_SESSION_USER=$session_user
export XDG_RUNTIME_DIR=$runtime
export HOME=$home
export XDG_CONFIG_HOME=$home/config
export XDG_CACHE_HOME=$home/cache
export XDG_DATA_HOME=$home/data
export XDG_STATE_HOME=$home/state
export XDG_SESSION_TYPE=wayland
export XDG_CURRENT_DESKTOP=sway
export NO_AT_BRIDGE=1
ENV

  bus_config "<standard_session_servicedirs/>" >"$state/bus.conf"
  bus_config "" >"$state/bare-bus.conf"
  start_bus bus "$state/bus.conf"
  start_bus bare-bus "$state/bare-bus.conf"
  echo "export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$state/bus.address")" >>"$state/env"
  head -1 "$state/bare-bus.address" >"$state/bare-bus"

  # sway announces its sockets through a command of its configuration, which runs once the
  # output is up.
  cat >"$home/config/sway/config" <<SWAY
xwayland disable
output * mode $size position 0 0
focus_follows_mouse no
exec echo "\$WAYLAND_DISPLAY \$SWAYSOCK" >$runtime/sway-ready
SWAY
  # The portal asks sway's own back end for screenshots (portals.conf is read by newer
  # portals; this one chooses by XDG_CURRENT_DESKTOP and the back end's UseIn list).
  printf '[preferred]\ndefault=wlr\norg.freedesktop.impl.portal.Screenshot=wlr\n' \
    >"$home/config/xdg-desktop-portal/sway-portals.conf"
  chown -R "$session_uid:$session_gid" "$home"

  "$here/in_session.sh" "$state" env WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 sway --config "$home/config/sway/config" \
    </dev/null >"$state/sway.log" 2>&1 &
  remember sway $! sway
  for _ in $(seq 150); do
    [ -s "$runtime/sway-ready" ] && break
    sleep 0.1
  done
  if ! [ -s "$runtime/sway-ready" ]; then
    echo "sway did not start:" >&2
    cat "$state/sway.log" >&2
    stop_session
    exit 1
  fi
  read -r wayland_display swaysock <"$runtime/sway-ready"
  {
    echo "export WAYLAND_DISPLAY=$wayland_display"
    echo "export SWAYSOCK=$swaysock"
  } >>"$state/env"
  # sway 1.7 recreates the output when the mode changes: wait until it has the size asked for.
  for _ in $(seq 100); do
    if "$here/in_session.sh" "$state" swaymsg -t get_outputs -r 2>/dev/null |
      grep -q "\"width\": ${size%x*},"; then
      break
    fi
    sleep 0.1
  done

  # Programs the bus starts on demand see the session too.
  "$here/in_session.sh" "$state" dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK \
    XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_CACHE_HOME \
    XDG_DATA_HOME XDG_STATE_HOME

  # The portal's back end first, so that the portal finds it when it starts. It will not run
  # without a PipeWire daemon (for its screen casts), although screenshots never use it.
  "$here/in_session.sh" "$state" pipewire </dev/null >"$state/pipewire.log" 2>&1 &
  remember pipewire $! pipewire
  for _ in $(seq 100); do
    [ -S "$runtime/pipewire-0" ] && break
    sleep 0.1
  done
  "$here/in_session.sh" "$state" /usr/libexec/xdg-desktop-portal-wlr \
    </dev/null >"$state/portal-wlr.log" 2>&1 &
  remember portal-wlr $! xdg-desktop-por
  wait_for_name org.freedesktop.impl.portal.desktop.wlr portal-wlr || { stop_session; exit 1; }
  # The portal offers screenshots only where an Access back end can ask the user for leave:
  # the GTK one (the tests answer for the user through the permission store instead).
  "$here/in_session.sh" "$state" env GDK_BACKEND=wayland /usr/libexec/xdg-desktop-portal-gtk \
    -r </dev/null >"$state/portal-gtk.log" 2>&1 &
  remember portal-gtk $! xdg-desktop-por
  wait_for_name org.freedesktop.impl.portal.desktop.gtk portal-gtk || { stop_session; exit 1; }
  "$here/in_session.sh" "$state" /usr/libexec/xdg-desktop-portal -r \
    </dev/null >"$state/portal.log" 2>&1 &
  remember portal $! xdg-desktop-por
  wait_for_name org.freedesktop.portal.Desktop portal || { stop_session; exit 1; }

  # On a desktop the portal asks once whether programs may take screenshots without asking
  # each time; the session has said yes (a test says no through the same store).
  "$here/in_session.sh" "$state" gdbus call --session \
    -d org.freedesktop.impl.portal.PermissionStore -o /org/freedesktop/impl/portal/PermissionStore \
    -m org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' \
    "['yes']" >/dev/null

  if [ "$tray" = 1 ]; then
    # A bar with nothing but the tray: waybar hosts StatusNotifierItems and owns the watcher.
    printf '{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"] }\n' \
      >"$home/config/waybar/config"
    chown -R "$session_uid:$session_gid" "$home/config/waybar"
    "$here/in_session.sh" "$state" waybar </dev/null >"$state/tray.log" 2>&1 &
    remember tray $! waybar
    wait_for_name org.kde.StatusNotifierWatcher tray || { stop_session; exit 1; }
  fi
  echo "Wayland session $wayland_display ($size) as $session_user in $state"
  ;;
stop)
  stop_session
  ;;
*)
  echo "usage: $0 start STATE_DIR [--size WIDTHxHEIGHT] [--tray] | stop STATE_DIR" >&2
  exit 2
  ;;
esac
