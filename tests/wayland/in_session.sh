#!/usr/bin/env bash
# Runs a command inside the Wayland session that wl_session.sh started, as the session's user
# and in the session's environment alone (its bus, compositor, runtime directory and home):
#   in_session.sh [--home DIR] STATE_DIR COMMAND [ARGUMENT...]
# Nothing of the caller's environment reaches COMMAND but PATH and the locale; pass more
# through env(1): in_session.sh STATE_DIR env QT_QPA_PLATFORM=xcb quorvel.
# --home DIR gives COMMAND a home of its own (DIR and its config, cache, data and state
# directories are made and handed to the session's user), so a test starts from a fresh profile.
# The command replaces this script: its process id is the one the caller started.
set -euo pipefail

home=
if [ "${1:-}" = --home ]; then
  home=$2
  shift 2
fi
state=$1
shift

source "$(dirname "$0")/session_user.sh"
session_user_or_fail
if ! [ -f "$state/env" ]; then
  echo "no Wayland session in $state (wl_session.sh start makes one)" >&2
  exit 1
fi

vars=("PATH=${PATH:-/usr/local/bin:/usr/bin:/bin}" "LANG=${LANG:-C.UTF-8}")
[ -n "${LC_ALL:-}" ] && vars+=("LC_ALL=$LC_ALL")
while read -r word assignment; do
  [ "$word" = export ] && vars+=("$assignment")
done <"$state/env"
if [ -n "$home" ]; then
  mkdir -p "$home/config" "$home/cache" "$home/data" "$home/state"
  [ "$(id -u)" -eq 0 ] && chown -R "$session_uid:$session_gid" "$home"
  vars+=("HOME=$home" "XDG_CONFIG_HOME=$home/config" "XDG_CACHE_HOME=$home/cache"
    "XDG_DATA_HOME=$home/data" "XDG_STATE_HOME=$home/state")
fi

if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --reuid="$session_uid" --regid="$session_gid" --init-groups -- \
    env -i "${vars[@]}" "$@"
fi
exec env -i "${vars[@]}" "$@"
