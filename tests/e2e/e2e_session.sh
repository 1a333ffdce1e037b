#!/usr/bin/env bash
# The world of the end-to-end tests: an X session (Xvfb on a free display with openbox, from
# tests/x11/x_session.sh), a grey desktop, a real XEmbed tray host (trayer) and the reference
# service on loopback with its data in STATE_DIR/service.
#   e2e_session.sh start STATE_DIR OPENBOX_RC SERVER_BINARY [WIDTHxHEIGHT]
#   e2e_session.sh stop STATE_DIR
#   e2e_session.sh service-start STATE_DIR   (again, after service-stop; same data)
#   e2e_session.sh service-stop STATE_DIR
#   e2e_session.sh service-fresh STATE_DIR   (stops it, drops its data, starts it afresh)
# start writes STATE_DIR/display for the tests; every process is ended by its own pid.
# The service listens where the program's fixed ports expect it: TLS on 443 and plain HTTP
# on 80 of QUORVEL_E2E_ADDRESS (default 127.0.0.1), named QUORVEL_E2E_HOST (default
# localhost) and, as the plug-ins host, QUORVEL_E2E_PLUGINS_HOST (default 127.0.0.1). Its
# data is in STATE_DIR/service (the certificate authority in tls/ca.pem); its log grows in STATE_DIR/service.log across restarts.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
command=$1
state=$2
address=${QUORVEL_E2E_ADDRESS:-127.0.0.1}
host=${QUORVEL_E2E_HOST:-localhost}
# The plug-ins role (the update document) answers under a second name of the same address.
plugins=${QUORVEL_E2E_PLUGINS_HOST:-127.0.0.1}

# stop_pid FILE PROGRAM
source "$here/../support/stop_pid.sh"

# Answers once the TLS port answers an HTTP request. A real request: a bare connection (as
# bash's /dev/tcp makes) leaves the service to log a broken handshake.
service_ready() {
  local first
  first=$(printf 'HEAD / HTTP/1.0\r\nHost: %s\r\n\r\n' "$host" |
    timeout 5 openssl s_client -connect "$address:443" -servername "$host" -quiet 2>/dev/null |
    head -c 5) || true
  [ "$first" = "HTTP/" ]
}

service_running() {
  [ -f "$state/service.pid" ] &&
    [ "$(cat "/proc/$(cat "$state/service.pid")/comm" 2>/dev/null)" = quorvel-server ]
}

service_start() {
  local binary
  binary=$(cat "$state/service.binary")
  if service_running; then
    return 0
  fi
  if service_ready; then
    echo "something else already listens on $address:443; the service cannot start" >&2
    return 1
  fi
  mkdir -p "$state/service"
  echo "--- service start $(date -u +%FT%T)" >>"$state/service.log"
  "$binary" --data "$state/service" --address "$address" --http-port 80 --https-port 443 \
    --domain "$host" --plugins-host "$plugins" </dev/null >>"$state/service.log" 2>&1 &
  echo $! >"$state/service.pid"
  for _ in $(seq 200); do
    if service_ready; then
      return 0
    fi
    if ! kill -0 "$(cat "$state/service.pid")" 2>/dev/null; then
      break
    fi
    sleep 0.05
  done
  echo "the service did not start:" >&2
  tail -n 30 "$state/service.log" >&2
  return 1
}

service_stop() {
  stop_pid "$state/service.pid" quorvel-server
  echo "--- service stopped $(date -u +%FT%T)" >>"$state/service.log"
}

# A print scheduler of the session's own with one file queue as its default destination,
# reached through CUPS_SERVER=STATE_DIR/cups/cups.sock; jobs stay in its spool. Only as root
# (cupsd runs its filters as the lp user); without it the print step is skipped.
cups_start() {
  local root=$state/cups
  [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/cupsd ] && command -v lpadmin >/dev/null || return 0
  mkdir -p "$root/spool" "$root/cache" "$root/state" "$root/log"
  chmod 0755 "$root"
  printf 'Listen %s\nLogLevel warn\nPreserveJobFiles Yes\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n' \
    "$root/cups.sock" >"$root/cupsd.conf"
  printf 'ServerRoot %s\nRequestRoot %s/spool\nCacheDir %s/cache\nStateDir %s/state\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\n' \
    "$root" "$root" "$root" "$root" "$root" "$root" "$root" >"$root/cups-files.conf"
  /usr/sbin/cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" </dev/null \
    >"$root/cupsd.log" 2>&1 &
  echo $! >"$state/cupsd.pid"
  for _ in $(seq 100); do
    [ -S "$root/cups.sock" ] && break
    sleep 0.05
  done
  CUPS_SERVER="$root/cups.sock" lpadmin -p quorvel-e2e -E -v file:///dev/null &&
    CUPS_SERVER="$root/cups.sock" lpadmin -d quorvel-e2e ||
    { echo "the session's print scheduler refused a queue; printing is not tested" >&2
      stop_pid "$state/cupsd.pid" cupsd; rm -rf "$root"; }
}

case "$command" in
start)
  rc=$(realpath "$3")
  binary=$(realpath "$4")
  size=${5:-1280x1024}
  mkdir -p "$state"
  stop_pid "$state/trayer.pid" trayer
  stop_pid "$state/cupsd.pid" cupsd
  [ -f "$state/service.binary" ] && service_stop
  rm -rf "$state/service" "$state/service.log" "$state/cups"
  echo "$binary" >"$state/service.binary"
  echo "$host" >"$state/service.host"
  echo "$plugins" >"$state/service.plugins"

  "$here/../x11/x_session.sh" start "$state/x" "$rc" "$size"
  display=$(cat "$state/x/display")
  DISPLAY="$display" xsetroot -solid '#808080'

  DISPLAY="$display" trayer --edge top --align right --widthtype request --height 32 \
    --SetDockType true --SetPartialStrut true --transparent false \
    </dev/null >"$state/trayer.log" 2>&1 &
  echo $! >"$state/trayer.pid"
  for _ in $(seq 100); do
    DISPLAY="$display" xdotool search --name '^panel$' >/dev/null 2>&1 && break
    sleep 0.05
  done

  cups_start
  if ! service_start; then
    "$0" stop "$state"
    exit 1
  fi
  echo "$display" >"$state/display"
  echo "end-to-end session on $display, service on $host ($address)"
  ;;
stop)
  [ -f "$state/service.binary" ] && service_stop
  stop_pid "$state/cupsd.pid" cupsd
  stop_pid "$state/trayer.pid" trayer
  "$here/../x11/x_session.sh" stop "$state/x"
  rm -f "$state/display"
  ;;
service-start)
  service_start
  ;;
service-stop)
  service_stop
  ;;
service-fresh)
  # Every run of the suite starts from no accounts and no items (a new certificate
  # authority too, in the same place).
  service_stop
  rm -rf "$state/service"
  service_start
  ;;
*)
  echo "usage: $0 start STATE_DIR OPENBOX_RC SERVER_BINARY [WIDTHxHEIGHT] | stop | service-start | service-stop | service-fresh STATE_DIR" >&2
  exit 2
  ;;
esac
