#!/usr/bin/env bash
# A pid file left behind by an earlier run (a crash, a reboot) may name a process that has
# nothing to do with the session by now: starting and stopping the session leave it alone.
#   x_session_stale_pid.sh X_SESSION_SH OPENBOX_RC STATE_DIR
set -euo pipefail
session=$1
rc=$2
state=$3

rm -rf "$state"
mkdir -p "$state"
sleep 60 </dev/null >/dev/null 2>&1 &
bystander=$!
trap 'kill "$bystander" 2>/dev/null || true; "$session" stop "$state" || true' EXIT
echo "$bystander" >"$state/xvfb.pid"
echo "$bystander" >"$state/openbox.pid"

"$session" start "$state" "$rc" >/dev/null
"$session" stop "$state"
if ! kill -0 "$bystander" 2>/dev/null; then
  echo "x_session.sh ended a process that was not its own" >&2
  exit 1
fi
