#!/usr/bin/env bash
# The core's layers point one way. From the bottom:
#
#   0  common
#   1  store  net  sanitize
#   2  message  calendar  oauth  graph
#   3  engine  diagnostics
#
# and the programs (mail-cli, desktop) above them may use any of it.
#
# The desktop application (desktop/app) talks to its windowing shell through
# an interface, so it runs without a display: no toolkit header (GTK, GDK,
# WebKit, GLib, GIO, libsoup) may be included there.
#
# Rules, for every file and every module library under mail-core/src:
#   - a file may include headers of its own group (the first folder under
#     src/, so message/render may include message/mime) and of any lower layer;
#   - groups of one layer are peers and do not include each other, except the
#     pairs listed in PEERS below ("graph:message": a Graph send carries a
#     message built by the outgoing-message code);
#   - the DEPENDS list of each tovra_core_module(...) follows the same rules,
#     so the link graph points the same way as the includes.
#
# Usage: check-layers.sh [SOURCE_ROOT [DESKTOP_APP]]  (defaults: the
# mail-core/src and desktop/app beside this script). Prints one line per fault
# and exits 1 when there is any.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$repo/mail-core/src}"
desktop_app="${2:-$repo/desktop/app}"

declare -A LAYER=([common]=0 [store]=1 [net]=1 [sanitize]=1
                  [message]=2 [calendar]=2 [oauth]=2 [graph]=2 [engine]=3 [diagnostics]=3)
PEERS=" graph:message "

faults=0

# allowed FROM TO: whether group FROM may use group TO.
allowed() {
  local from="$1" to="$2"
  [[ "$from" == "$to" ]] && return 0
  [[ -z "${LAYER[$to]+x}" ]] && return 1
  (( LAYER[$to] < LAYER[$from] )) && return 0
  (( LAYER[$to] == LAYER[$from] )) && [[ "$PEERS" == *" $from:$to "* ]] && return 0
  return 1
}

fault() {
  echo "$1"
  faults=$((faults + 1))
}

cd "$root"
for dir in */; do
  group="${dir%/}"
  if [[ -z "${LAYER[$group]+x}" ]]; then
    fault "$group/: a folder of no layer; add it to the list in scripts/check-layers.sh"
  fi
done

# Includes: only the project's own quoted includes name a group. One pass of
# grep and sed lists "file line header" for each.
while read -r file number header; do
  [[ "$header" == */* ]] || continue
  from="${file%%/*}"
  to="${header%%/*}"
  [[ -n "${LAYER[$from]+x}" ]] || continue
  if ! allowed "$from" "$to"; then
    fault "$file:$number includes \"$header\": $from may not include $to"
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.cpp' --include='*.hpp' --include='*.h' . |
         sed -E 's#^\./##; s#^([^:]*):([0-9]+):.*include[[:space:]]*"([^"]*)".*#\1 \2 \3#')

# Link graph: module names are their paths with "-" for "/" (engine-imap).
while IFS= read -r list; do
  from="${list#./}"
  from="${from%%/*}"
  [[ -n "${LAYER[$from]+x}" ]] || continue
  # The DEPENDS words, up to the next keyword or the closing parenthesis.
  depends="$(tr '\n' ' ' <"$list" | grep -oE 'tovra_core_module\([^)]*\)' | grep -E ' DEPENDS ' |
             sed -E 's/.* DEPENDS //; s/(PUBLIC_LIBS|PRIVATE_LIBS).*//; s/\)$//' || true)"
  for module in $depends; do
    to="${module%%-*}"
    if ! allowed "$from" "$to"; then
      fault "${list#./}: depends on $module: $from may not use $to"
    fi
  done
done < <(find . -name CMakeLists.txt | sort)

# The desktop application: no toolkit header.
if [[ -d "$desktop_app" ]]; then
  while IFS=: read -r file number _; do
    fault "desktop/app/${file#"$desktop_app"/}:$number includes a toolkit header: only the shell may"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gtk|gdk|webkit|webkit2|glib|gio|libsoup|JavaScriptCore)[-/0-9.]*/?' \
             --include='*.cpp' --include='*.hpp' --include='*.h' "$desktop_app" || true)
fi

if (( faults > 0 )); then
  echo "$faults include(s) or link(s) point against the layers"
  exit 1
fi
echo "layers point one way"
