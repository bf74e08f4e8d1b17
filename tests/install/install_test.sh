#!/usr/bin/env bash
# Installs the build into a temporary prefix (programs stripped, man pages, bash completion,
# the GNOME Shell extension),
# uninstalls it to nothing, installs it again and runs the installed widget's demo where the
# source tree's assets cannot be reached (a private mount hides them where the system allows
# it; the run happens from another folder in any case), then checks the systemd user unit with
# systemd-analyze verify, the menu's and the autostart's entries with desktop-file-validate and
# the metainfo file with appstreamcli, where those are available.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/tessary-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for file in bin/tessary-widget bin/tessaryctl share/tessary/assets/colors.json \
    share/tessary/assets/Icon.png share/tessary/assets/fonts/fonts.conf \
    share/systemd/user/tessary-widget.service share/applications/tessary-widget.desktop \
    share/man/man1/tessary-widget.1 share/man/man1/tessaryctl.1 \
    share/bash-completion/completions/tessary-widget share/bash-completion/completions/tessaryctl \
    libexec/tessary/tessary-widget-launch libexec/tessary/tessary-layer-surfaces \
    etc/xdg/autostart/tessary-widget.desktop \
    share/icons/hicolor/scalable/apps/tessary-widget.svg \
    share/metainfo/com.tessarysocial.widget.metainfo.xml \
    share/gnome-shell/extensions/tessary-widget@tessarysocial.com/metadata.json \
    share/gnome-shell/extensions/tessary-widget@tessarysocial.com/extension.js \
    share/gnome-shell/extensions/tessary-widget@tessarysocial.com/liveWidget.js \
    share/gnome-shell/extensions/tessary-widget@tessarysocial.com/stylesheet.css; do
  [ -e "$prefix/$file" ] || { echo "missing from the install: $file"; exit 1; }
done
# The Shell loads an extension only from the folder its metadata names.
extension=$prefix/share/gnome-shell/extensions/tessary-widget@tessarysocial.com
/usr/bin/python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["uuid"] != sys.argv[2])' \
  "$extension/metadata.json" tessary-widget@tessarysocial.com ||
  { echo "the extension's metadata names another folder"; exit 1; }
for program in tessary-widget tessaryctl; do
  if readelf -S "$prefix/bin/$program" | grep -q '\.debug_\|\.symtab'; then
    echo "installed $program is not stripped"; exit 1
  fi
done
grep -q '^\.SS tessaryctl login' "$prefix/share/man/man1/tessaryctl.1" ||
  { echo "tessaryctl's man page does not describe login"; exit 1; }
if command -v man >/dev/null; then
  MANPATH="$prefix/share/man" man -P cat tessaryctl 2>&1 | grep -q 'token-file' ||
    { echo "man does not show tessaryctl's page"; exit 1; }
fi
# The completion offers the commands, then a command's own options.
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tessaryctl
           printf "%s\n" "${COMPREPLY[@]}"' sh "$prefix/share/bash-completion/completions/tessaryctl" "$@"
}
[ "$(completions tessaryctl log)" = "$(printf 'login\nlogout')" ] ||
  { echo "completion of 'tessaryctl log': $(completions tessaryctl log)"; exit 1; }
completions tessaryctl login --to | grep -qx -- '--token-file' ||
  { echo "completion of 'tessaryctl login --to': $(completions tessaryctl login --to)"; exit 1; }

# Uninstalled from its manifest, a prefix keeps nothing; then installed again for the rest.
"$source/scripts/uninstall" "$build/install_manifest.txt" "$prefix" >/dev/null
if [ -n "$(ls -A "$prefix")" ]; then
  echo "left behind by uninstall:"; find "$prefix" | sed "s#^$prefix#  #"; exit 1
fi
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
grep -qx "ExecStart=$prefix/bin/tessary-widget --serve --desktop" \
  "$prefix/share/systemd/user/tessary-widget.service" ||
  { echo "the unit does not run the installed program"; exit 1; }

# Moved after installing: the programs must find their assets beside themselves.
source_prefix=$prefix
mv "$prefix" "$scratch/moved"
prefix=$scratch/moved
mkdir "$scratch/run" "$scratch/empty"
run_demo=(env -u TESSARY_CONFIG_FILE HOME="$scratch/run" XDG_CONFIG_HOME="$scratch/run/config"
  XDG_DATA_HOME="$scratch/run/data" "$prefix/bin/tessary-widget" --demo
  --out "$scratch/run/out" --state "$scratch/run/state")
hidden=no
if unshare -rm true 2>/dev/null; then
  hidden=yes
  (cd "$scratch/run" && unshare -rm sh -c 'mount --bind "$1" "$2/assets" && shift 2 && exec "$@"' \
     sh "$scratch/empty" "$source" "${run_demo[@]}") >"$scratch/run/stdout" 2>"$scratch/run/stderr" ||
    { cat "$scratch/run/stderr"; echo "the installed demo failed"; exit 1; }
else
  (cd "$scratch/run" && "${run_demo[@]}") >"$scratch/run/stdout" 2>"$scratch/run/stderr" ||
    { cat "$scratch/run/stderr"; echo "the installed demo failed"; exit 1; }
fi
for file in manifest.json index.html timeline-0-systemMedium.png timeline-4-systemLarge.png; do
  [ -s "$scratch/run/out/$file" ] || { echo "the installed demo wrote no $file"; exit 1; }
done
if grep -q "cannot load\|font configuration" "$scratch/run/stderr"; then
  cat "$scratch/run/stderr"; echo "the installed demo did not find its assets"; exit 1
fi
echo "installed demo ran (source assets hidden: $hidden)"

if command -v systemd-analyze >/dev/null; then
  # verify wants the unit's programs to exist where it names them: check the unit as the
  # moved prefix has it.
  sed "s#ExecStart=[^ ]*/bin/#ExecStart=$prefix/bin/#" \
    "$prefix/share/systemd/user/tessary-widget.service" >"$scratch/tessary-widget.service"
  # The user manager's checks need a runtime folder, which a test machine may not have.
  mkdir -m 700 "$scratch/runtime"
  output=$(XDG_RUNTIME_DIR="$scratch/runtime" MANPATH="$prefix/share/man" systemd-analyze --user verify \
    "$scratch/tessary-widget.service" 2>&1) || {
    echo "$output"; echo "systemd-analyze verify failed"; exit 1; }
  if [ -n "$output" ]; then echo "$output"; echo "systemd-analyze verify complained"; exit 1; fi
  echo "systemd-analyze verify: clean"
else
  echo "systemd-analyze not available: unit not verified"
fi
# The menu's entry and the session's autostart entry both run the installed launcher.
for entry in share/applications/tessary-widget.desktop etc/xdg/autostart/tessary-widget.desktop; do
  exec_line=$(grep '^Exec=' "$prefix/$entry")
  [[ $exec_line == "Exec=$source_prefix/libexec/tessary/tessary-widget-launch "* ]] ||
    { echo "$entry runs '$exec_line'"; exit 1; }
  grep -qx 'Icon=tessary-widget' "$prefix/$entry" || { echo "$entry names no themed icon"; exit 1; }
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/$entry" || { echo "desktop-file-validate: $entry"; exit 1; }
  fi
done
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/com.tessarysocial.widget.metainfo.xml" \
    >/dev/null || { echo "appstreamcli refused the metainfo file"; exit 1; }
fi
