#!/usr/bin/env bash
# Checks the Wayland session that the other tests stand on: its programs run as the session's
# user, the screen has the size asked for and grim can read it, the portal offers screenshots,
# and the tray host owns the status-notifier watcher.
#   wl_session_check.sh STATE_DIR
set -euo pipefail
state=$1
here=$(dirname "$0")
in_session() { "$here/in_session.sh" "$state" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$here/session_user.sh"
[ "$(in_session id -u)" = "$session_uid" ] || fail "commands do not run as $session_user"
[ "$(in_session id -u)" != 0 ] || fail "the session runs as root"
in_session sh -c 'test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" && test -S "$SWAYSOCK"' ||
  fail "no compositor sockets"

in_session grim "$state/files/check.png"
size=$(od -An -tu1 -j16 -N8 "$state/files/check.png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
rm -f "$state/files/check.png"
[ "$size" = 1920x1080 ] || fail "grim gave a $size screen"

in_session gdbus introspect --session -d org.freedesktop.portal.Desktop \
  -o /org/freedesktop/portal/desktop | grep -q 'interface org.freedesktop.portal.Screenshot' ||
  fail "the portal offers no Screenshot interface"
in_session gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
  -m org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher | grep -q true ||
  fail "no status-notifier watcher"
# The bus that starts nothing has no portal.
if in_session env "DBUS_SESSION_BUS_ADDRESS=$(cat "$state/bare-bus")" gdbus call --session \
  -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
  org.freedesktop.portal.Desktop | grep -q true; then
  fail "the bare bus has a portal"
fi
echo "Wayland session in $state is fine"
