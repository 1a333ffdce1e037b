#!/bin/sh
# A private PostgreSQL 15 cluster for the service's tests, made in DIR and listening only
# on a unix socket there (no TCP port, so parallel builds never meet), with trust
# authentication for the role "quorvel" (the socket's folder is the only way in).
# PostgreSQL refuses to run as root: run as root, the cluster belongs to "nobody".
#   pg_cluster.sh start DIR | stop DIR
set -eu
bin=${QUORVEL_PG_BIN:-/usr/lib/postgresql/15/bin}
command=$1
dir=$2

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

# The cluster's real folder: DIR itself, or, when "nobody" cannot reach DIR (a build tree
# under a private home), a folder under /tmp that DIR then links to.
stop_cluster() {
  real=$(readlink -f "$dir" 2>/dev/null || true)
  if [ -n "$real" ] && [ -f "$real/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$real/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  if [ -L "$dir" ] && [ -n "$real" ]; then
    rm -rf "$real"
  fi
  rm -rf "$dir"
}

case "$command" in
start)
  stop_cluster
  mkdir -p "$(dirname "$dir")"
  real=$dir
  if [ "$(id -u)" -eq 0 ] && ! runuser -u nobody -- test -x "$(dirname "$dir")"; then
    real=$(mktemp -d /tmp/quorvel-pg.XXXXXX)
    ln -s "$real" "$dir"
  fi
  mkdir -p "$real"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$real"
  fi
  chmod 700 "$real"
  as_owner "$bin/initdb" -D "$real/data" -U quorvel --auth=trust -E UTF8 --no-instructions \
    >"$real/initdb.log" 2>&1 || { cat "$real/initdb.log"; exit 1; }
  # A test cluster: losing it in a power cut costs nothing, so it does not flush.
  as_owner "$bin/pg_ctl" -D "$real/data" -l "$real/server.log" -w -t 60 \
    -o "-k $real -c listen_addresses= -c fsync=off -c max_connections=200" start \
    >/dev/null || { cat "$real/server.log"; exit 1; }
  ;;
stop)
  stop_cluster
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
