#!/usr/bin/env bash
# The session launcher (packaging/tessary-widget-launch.in) as a table: the menu's "open" and
# the autostart's "session", with and without systemd's graphical session, with the widget
# running (its output folder's lock held), not running, or a stale lock file left behind.
# systemctl, xdg-open and the widget are stand-ins that write down how they were called.
#
#   launch_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/tessary-launch-XXXXXX)
holder=""
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir "$scratch/bin"
for tool in systemctl xdg-open tessary-widget; do
  cat >"$scratch/bin/$tool" <<'TOOL'
#!/bin/bash
# is-active answers as the case says; every other call is written down.
if [ "${1:-}" = --user ] && [ "${2:-}" = is-active ]; then
  [ "$GRAPHICAL_SESSION" = yes ]
  exit
fi
echo "${0##*/} $*" >>"$CALLS"
TOOL
  chmod +x "$scratch/bin/$tool"
done
sed -e "s#@TESSARY_INSTALL_BINDIR@#$scratch/bin#" -e 's#@TESSARY_SERVE_PORT@#47520#' \
  "$source/packaging/tessary-widget-launch.in" >"$scratch/launch"
chmod +x "$scratch/launch"

# mode | graphical session | widget (running, stopped, stale) | serve_port line | calls
cases=(
  "session|yes|stopped||systemctl --user import-environment DISPLAY XAUTHORITY;systemctl --user start tessary-widget.service"
  "session|no|stopped||tessary-widget --serve --desktop"
  "session|no|stale||tessary-widget --serve --desktop"
  "session|yes|running||"
  "session|no|running||"
  "open|yes|running||xdg-open http://127.0.0.1:47520/"
  "open|no|running|serve_port = 50123  # moved|xdg-open http://127.0.0.1:50123/"
  "open|yes|stopped||systemctl --user import-environment DISPLAY XAUTHORITY;systemctl --user start tessary-widget.service"
  "open|no|stopped||tessary-widget --serve --desktop"
  "open|no|stale|serve_port = 50123|tessary-widget --serve --desktop"
)
failures=0
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r mode graphical widget port expected <<<"$row"
  n=$((n + 1))
  home=$scratch/home-$n
  out=$home/.local/state/tessary/widget-out
  mkdir -p "$out" "$home/.config/tessary"
  [ -z "$port" ] || echo "$port" >"$home/.config/tessary/widget.toml"
  case $widget in
    running)
      flock --no-fork "$out/host.lock" sleep 600 &
      holder=$!
      # Wait until the lock is taken: flock becomes its command only then.
      until [ "$(cat "/proc/$holder/comm" 2>/dev/null)" = sleep ]; do sleep 0.05; done
      ;;
    stale) echo 4242 >"$out/host.lock" ;;
  esac
  : >"$scratch/calls"
  env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$home" DISPLAY=:5 XAUTHORITY="$home/.Xauthority" \
    GRAPHICAL_SESSION="$graphical" CALLS="$scratch/calls" "$scratch/launch" "$mode" ||
    { echo "FAIL $row: the launcher exited $?"; failures=$((failures + 1)); }
  got=$(paste -sd ';' "$scratch/calls")
  if [ "$got" != "$expected" ]; then
    echo "FAIL $mode, graphical session $graphical, widget $widget${port:+, $port}:"
    echo "  expected: ${expected:-nothing}"
    echo "  called:   ${got:-nothing}"
    failures=$((failures + 1))
  fi
  if [ -n "$holder" ]; then
    kill "$holder"
    wait "$holder" 2>/dev/null || true
    holder=""
  fi
done
if "$scratch/launch" nonsense 2>/dev/null; then
  echo "FAIL: an unknown mode was accepted"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "launcher: every case as expected"
