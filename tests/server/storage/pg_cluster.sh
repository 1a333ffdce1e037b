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

case "$command" in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$dir"
  fi
  chmod 700 "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U quorvel --auth=trust -E UTF8 --no-instructions \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
  # A test cluster: losing it in a power cut costs nothing, so it does not flush.
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=200" start \
    >/dev/null || { cat "$dir/server.log"; exit 1; }
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
