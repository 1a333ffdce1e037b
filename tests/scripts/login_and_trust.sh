#!/usr/bin/env bash
# The run command's log-in start of the local service and its browser trust, in a home of
# the test's own: the start-up entry runs the service script of this checkout and goes
# again on disable; the service's authority lands in a fresh Chromium store and in a
# Firefox profile's store, once, and only when asked with --yes (no terminal: nothing).
#   login_and_trust.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/home/.mozilla/firefox/abc.default" "$work/data/tls"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" QUORVEL_SERVICE_DATA="$work/data"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Without a systemd user manager (as in the test session) the autostart entry is used.
if ! { command -v systemctl >/dev/null && systemctl --user show-environment >/dev/null 2>&1; }; then
  "$source_dir/scripts/local-service-at-login" enable >/dev/null
  entry="$XDG_CONFIG_HOME/autostart/quorvel-local-service.desktop"
  grep -qxF "Exec=\"$source_dir/scripts/local-service\" start" "$entry" || fail "the entry does not start the service"
  desktop-file-validate "$entry" || fail "the entry is not a valid desktop entry"
  "$source_dir/scripts/local-service-at-login" status | grep -q enabled || fail "status does not say enabled"
  "$source_dir/scripts/local-service-at-login" disable >/dev/null
  [ ! -e "$entry" ] || fail "disable left the entry"
fi

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/data/tls/ca.pem" \
  -subj "/CN=test authority" -days 2 >/dev/null 2>&1
certutil -d "sql:$HOME/.mozilla/firefox/abc.default" -N --empty-password
# No terminal and no --yes: nothing changes.
"$source_dir/scripts/trust-local-service" </dev/null
[ ! -e "$HOME/.pki/nssdb/cert9.db" ] || fail "a store was made without asking"
"$source_dir/scripts/trust-local-service" --yes >/dev/null
for store in "$HOME/.pki/nssdb" "$HOME/.mozilla/firefox/abc.default"; do
  certutil -d "sql:$store" -L -n "Quorvel local service" >/dev/null || fail "not trusted in $store"
done
# A second run finds both stores done and changes nothing.
[ -z "$("$source_dir/scripts/trust-local-service" --yes)" ] || fail "the second run added again"
echo "log-in start and browser trust work"
