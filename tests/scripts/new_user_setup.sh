#!/usr/bin/env bash
# scripts/setup and scripts/run as a new user meets them. The package tools are stand-ins on
# a PATH of the test's own (they record what they were asked and install nothing), and one
# package, xvfb, counts as missing.
#   new_user_setup.sh REPOSITORY WORK_DIR
set -euo pipefail

repo=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A PATH holding the tools the scripts use and the stand-ins; `uid` is what id -u says.
make_path() {
  local dir=$1 uid=$2 with_sudo=$3
  mkdir -p "$dir"
  for tool in bash grep cat dirname env; do
    ln -s "$(command -v "$tool")" "$dir/$tool"
  done
  cat >"$dir/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
if [ "$package" = xvfb ]; then echo "unknown ok not-installed"; else echo "install ok installed"; fi
EOF
  printf '#!/bin/sh\n[ "$1" = -u ] && echo %s\n' "$uid" >"$dir/id"
  printf '#!/bin/sh\necho "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} apt-get $*" >>"%s/apt.log"\n' \
    "$dir" >"$dir/apt-get"
  printf '#!/bin/sh\necho "cmake $*" >>"%s/cmake.log"\n' "$dir" >"$dir/cmake"
  if [ "$with_sudo" = yes ]; then
    printf '#!/bin/sh\necho "sudo $*" >>"%s/sudo.log"\n' "$dir" >"$dir/sudo"
  fi
  chmod +x "$dir"/*
}

# Not root, no sudo: nothing is tried; the missing package and the one command to run as
# root are named.
make_path "$work/plain" 1000 no
if PATH="$work/plain" "$repo/scripts/setup" >"$work/plain.out" 2>&1; then
  fail "setup succeeded without a way to install"
fi
grep -q "missing packages: xvfb" "$work/plain.out" || fail "no missing package named: $(cat "$work/plain.out")"
grep -q "as root" "$work/plain.out" || fail "no hint to run as root"
grep -qx "  apt-get update && apt-get install -y --no-install-recommends xvfb" "$work/plain.out" ||
  fail "no command to run: $(cat "$work/plain.out")"
[ ! -e "$work/plain/apt.log" ] || fail "apt-get ran without root"

# Not root, with sudo: the non-interactive setting goes through sudo with the command.
make_path "$work/sudo" 1000 yes
PATH="$work/sudo" "$repo/scripts/setup" >"$work/sudo.out" 2>&1 || fail "setup through sudo failed"
grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y .*xvfb" "$work/sudo/sudo.log" ||
  fail "sudo was asked: $(cat "$work/sudo/sudo.log")"

# Root: apt-get itself, non-interactive.
make_path "$work/root" 0 no
PATH="$work/root" "$repo/scripts/setup" >"$work/root.out" 2>&1 || fail "setup as root failed"
grep -q "^DEBIAN_FRONTEND=noninteractive apt-get install -y .*xvfb" "$work/root/apt.log" ||
  fail "apt-get was asked: $(cat "$work/root/apt.log")"

# scripts/run without a display stops before it installs or builds anything.
make_path "$work/run" 0 no
if env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/run" "$repo/scripts/run" >"$work/run.out" 2>&1; then
  fail "run succeeded without a display"
fi
grep -q "no display" "$work/run.out" || fail "no word of the display: $(cat "$work/run.out")"
[ ! -e "$work/run/cmake.log" ] || fail "run built before it looked for a display"
[ ! -e "$work/run/apt.log" ] || fail "run installed before it looked for a display"
echo "ok"
