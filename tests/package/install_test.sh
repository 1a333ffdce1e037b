#!/usr/bin/env bash
# Installs the build into a temporary prefix and into an unpacked Debian package, checks
# what each holds (menu entry, metainfo, icons, manual pages, units; lintian on the
# packages), and runs each installed program resident on an X session of its own.
#   install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$3
x_session="$source_dir/tests/x11/x_session.sh"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check_tree ROOT: the files every installed tree has, valid where a validator exists.
check_tree() {
  local root=$1 f
  for f in bin/quorvel bin/AUClient bin/quorvel-server \
    share/applications/org.quorvel.Quorvel.desktop \
    share/metainfo/org.quorvel.Quorvel.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.quorvel.Quorvel.svg \
    share/man/man1/quorvel.1.gz share/man/man1/quorvel-server.1.gz \
    lib/systemd/system/quorvel-server.service lib/systemd/user/quorvel-server.service; do
    [ -e "$root/$f" ] || fail "$root has no $f"
  done
  for size in 16 24 32 48 64 128 256; do
    f="$root/share/icons/hicolor/${size}x${size}/apps/org.quorvel.Quorvel.png"
    [ -e "$f" ] || fail "no ${size}x${size} icon in $root"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    [ "$(od -An -tu1 -j18 -N2 "$f" | awk '{ print $1 * 256 + $2 }')" = "$size" ] ||
      fail "the ${size}x${size} icon has another size"
  done
  desktop-file-validate "$root/share/applications/org.quorvel.Quorvel.desktop" ||
    fail "desktop-file-validate refused the menu entry"
  appstreamcli validate --no-net "$root/share/metainfo/org.quorvel.Quorvel.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli refused the metainfo"; }
}

# run_resident BIN_DIR NAME: the installed program starts resident on a fresh X session,
# registers its start-up entry with its own installed path and shows its first window (the
# sign-in of a first start) there.
sessions=()
pids=()
cleanup() {
  local p s
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for s in "${sessions[@]}"; do "$x_session" stop "$s" || true; done
}
trap cleanup EXIT
run_resident() {
  local bin=$1 name=$2
  local state="$work/$name-session" home="$work/$name-home" pid entry display
  "$x_session" start "$state" "$source_dir/tests/x11/openbox-rc.xml" >/dev/null
  sessions+=("$state")
  display=$(cat "$state/display")
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "$bin/quorvel" >"$work/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  DISPLAY="$display" timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 ||
    { cat "$work/$name.log" >&2; fail "the $name program showed no window"; }
  entry="$home/config/autostart/Quorvel.desktop"
  [ -s "$entry" ] || fail "the $name program wrote no start-up entry"
  grep -qxF "Exec=\"$(readlink -f "$bin/quorvel")\" -keepalive" "$entry" ||
    { cat "$entry" >&2; fail "the start-up entry does not name the installed program"; }
  kill -0 "$pid" 2>/dev/null || fail "the $name program did not stay resident"
}

# The install tree.
cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log"
check_tree "$work/prefix"
run_resident "$work/prefix/bin" prefix

# The packages: built from the same tree, lintian-clean, and unpacked into a folder.
(cd "$build_dir" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work/packages/quorvel_"*.deb "$work/packages/quorvel-server_"*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "cpack made no $deb"
  dpkg-deb -x "$deb" "$work/unpacked"
done
lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
if grep -E '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
fi
dpkg-deb -f "$work/packages/quorvel_"*.deb Depends | grep -q libqt6widgets6 ||
  fail "the program's package does not depend on the libraries its binary needs"
check_tree "$work/unpacked/usr"
grep -q "^ExecStart=/usr/bin/quorvel-server " "$work/unpacked/usr/lib/systemd/system/quorvel-server.service" ||
  fail "the packaged unit does not start /usr/bin/quorvel-server"
run_resident "$work/unpacked/usr/bin" package
echo "installed and packaged trees are complete and run"
