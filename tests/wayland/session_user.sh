# Sourced by the Wayland session's scripts (bash): who the session runs as.
# sway refuses to run as root, so root hands the session to the system user quorvel-session
# (scripts/setup creates it); anyone else runs it as themselves.
session_user_name=quorvel-session

if [ "$(id -u)" -eq 0 ]; then
  session_user=$session_user_name
  session_uid=$(id -u "$session_user" 2>/dev/null || true)
  session_gid=$(id -g "$session_user" 2>/dev/null || true)
else
  session_user=$(id -un)
  session_uid=$(id -u)
  session_gid=$(id -g)
fi

session_user_or_fail() {
  if [ -z "$session_uid" ]; then
    echo "there is no user $session_user to run the Wayland session as: run scripts/setup" >&2
    exit 1
  fi
}

# as_session_user COMMAND...: runs COMMAND as the session's user, in this environment.
as_session_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$session_uid" --regid="$session_gid" --init-groups -- "$@"
  else
    "$@"
  fi
}
