# Sourced by the test sessions' scripts (bash).
# stop_pid FILE PROGRAM: ends the process named in FILE, but only while it is still PROGRAM:
# the pid of a session that ended long ago (a crash, a reboot) may belong to an unrelated
# process by now. Waits up to 5 s for it to end, then kills it; removes FILE.
stop_pid() {
  local file=$1 program=$2 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
