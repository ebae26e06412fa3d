#!/usr/bin/env bash
# Checks an installation of Tovra Email as a desktop sees it: both programs
# side by side with their HTML helper, the desktop entry and the AppStream
# file (each through its validator), the icons at their sizes, and the
# installed tovra_email itself, which finds the installed tovramail beside it
# and, started with a mailto: link under Xvfb, shows its main window (which
# writes the message in its own composer) and no other, carrying the desktop
# entry's class and the installed icon, and keeps the helper beside it ready.
#   check_installed.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1
source=$2
app_id=com.marrowtek.tovramail

work=$(mktemp -d)
program_pid=
display_pid=
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n "$display_pid" ]] && kill "$display_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
not() { ! "$@"; }
same_text() { [[ "$1" == "$2" ]] || { echo "  expected: $2" >&2; echo "  got:      $1" >&2; return 1; }; }

share="$prefix/share"
entry="$share/applications/$app_id.desktop"
metainfo="$share/metainfo/$app_id.metainfo.xml"

check "both programs in one bin folder" test -x "$prefix/bin/tovra_email" -a -x "$prefix/bin/tovramail"
check "their HTML helper beside them" test -x "$prefix/bin/tovra-html-worker"
check "no test program installed" test ! -e "$prefix/bin/tovra-email-probe" -a ! -e "$prefix/bin/tovra-test-host"

# The desktop entry: valid, naming the installed program and taking mailto: links.
check "desktop entry is valid" desktop-file-validate "$entry"
check "desktop entry runs the installed program with the link" \
  same_text "$(grep '^Exec=' "$entry")" "Exec=$prefix/bin/tovra_email %u"
check "desktop entry takes mailto: links" same_text "$(grep '^MimeType=' "$entry")" "MimeType=x-scheme-handler/mailto;"
check "desktop entry is an e-mail program" same_text "$(grep '^Categories=' "$entry")" "Categories=Network;Email;"
check "desktop entry names the icon" same_text "$(grep '^Icon=' "$entry")" "Icon=$app_id"
check "desktop entry names the windows' class" same_text "$(grep '^StartupWMClass=' "$entry")" "StartupWMClass=$app_id"

check "AppStream file is valid" appstreamcli validate --no-net "$metainfo"
check "AppStream file launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"

# Icons: each PNG square at its folder's size (width and height from IHDR).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 24 32 48 64 128 256 512; do
  icon="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  check "icon ${size}x${size}" same_text "$( [[ -f "$icon" ]] && png_size "$icon")" "${size}x${size}"
done
check "scalable icon is the application mark" cmp -s "$share/icons/hicolor/scalable/apps/$app_id.svg" "$source/dist/icon.svg"

# The installed programs answer from where they were installed.
status=0
"$prefix/bin/tovramail" --help >"$work/tovramail-help.txt" || status=$?
check "tovramail --help" same_text "$status" 0
check "tovramail --help says how to use it" grep -qi "usage" "$work/tovramail-help.txt"
check "tovra_email --version" same_text "$("$prefix/bin/tovra_email" --version)" "Tovra Email 0.1.0"
status=0
"$prefix/bin/tovra_email" https://example.test/ 2>"$work/refused.txt" || status=$?
check "a web address is refused with status 2" same_text "$status" 2
check "and one sentence" same_text "$(head -1 "$work/refused.txt")" "tovra_email: Only mailto: links can be opened."

# The command-line tool status: bundled beside the program, installed when
# its folder is on PATH.
on_path=$(PATH="$prefix/bin:/usr/bin:/bin" "$prefix/bin/tovra_email" --cli-status)
check "cli status with bin on PATH" same_text "$on_path" \
  "{\"bundled_path\":\"$prefix/bin/tovramail\",\"installed\":true,\"link_path\":\"$prefix/bin/tovramail\",\"on_path\":true,\"needs_move\":false,\"note\":\"Ready — open a new terminal and run \`tovramail\` (installed at $prefix/bin/tovramail).\"}"
off_path=$(PATH="$work/empty" "$prefix/bin/tovra_email" --cli-status)
check "cli status with bin off PATH" same_text "$off_path" \
  "{\"bundled_path\":\"$prefix/bin/tovramail\",\"installed\":false,\"link_path\":null,\"on_path\":false,\"needs_move\":false,\"note\":\"Install the \`tovramail\` command so Claude and your terminal can use your accounts.\"}"

# The installed program on a display of its own, started as a desktop starts
# it for a click on a mail link: the main window comes up, and no window of
# the link's own (its composer is the main window's; the tests of the
# desktop program check what it holds).
# Xvfb names its display once it listens; the display is used only when a
# client can really open it (a server of another test ending at the same
# moment can take the socket with it), else a fresh Xvfb is started.
start_display() {
  rm -f "$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  display_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ "$(wc -l <"$work/display")" -ge 1 ]] && break; sleep 0.1; done
  display=":$(head -1 "$work/display")"
  [[ "$display" != ":" ]] && DISPLAY=$display xwininfo -root >/dev/null 2>&1
}
display=":"
for _ in 1 2 3; do
  start_display && break
  kill "$display_pid" 2>/dev/null || true
  wait "$display_pid" 2>/dev/null || true
  display=":"
done
check "Xvfb started" test "$display" != ":"

viewable() { DISPLAY=$display xwininfo -name "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
mkdir -p "$work/home"
# The installed share folder among the system's, as a desktop session has it:
# the program finds its icon there by name.
env DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_DATA_DIRS="$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" GDK_BACKEND=x11 NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
  "$prefix/bin/tovra_email" "mailto:ann@example.test?subject=Hi" >"$work/program.log" 2>&1 &
program_pid=$!
# A sanitised build on a busy machine takes a while to load its pages.
for _ in $(seq 480); do
  viewable "Tovra Email" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.25
done
check "the installed program keeps running" kill -0 "$program_pid"
check "its main window is shown" viewable "Tovra Email"
check "the mailto: link opened no second window" not viewable "New Message"
# Received HTML is parsed in the helper, which the program starts once its
# window has had a few seconds to draw: the one installed beside it.
helpers() {
  local child
  for child in $(cat /proc/"$program_pid"/task/*/children 2>/dev/null); do readlink "/proc/$child/exe"; done
}
for _ in $(seq 80); do
  grep -qx "$prefix/bin/tovra-html-worker" <<<"$(helpers)" && break
  sleep 0.25
done
check "it keeps the installed HTML helper ready" grep -qx "$prefix/bin/tovra-html-worker" <<<"$(helpers)"
# The window may show before the start-up has made the cache.
for _ in $(seq 120); do
  [[ -f "$work/home/config/$app_id/mail-cache.db" ]] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.25
done
check "it set up its configuration folder" test -f "$work/home/config/$app_id/mail-cache.db"
# Docks and window switchers match a window to the desktop entry by its class
# and show its icon.
for title in "Tovra Email"; do
  check "the $title window's class is the desktop entry's" same_text \
    "$(DISPLAY=$display xprop -name "$title" -notype WM_CLASS 2>&1)" "WM_CLASS = \"$app_id\", \"$app_id\""
  icon=$(DISPLAY=$display xprop -name "$title" -notype -f _NET_WM_ICON 32c ' = $0 x $1' _NET_WM_ICON 2>&1)
  check "the $title window has an icon ($icon)" grep -Eq '^_NET_WM_ICON = ([1-9][0-9]+) x \1$' <<<"$icon"
done
if ((failures)); then
  echo "--- program output" >&2
  cat "$work/program.log" >&2
fi
kill "$program_pid" 2>/dev/null || true
program_pid=

((failures == 0)) || { echo "$failures check(s) failed" >&2; exit 1; }
