#!/usr/bin/env bash
# Runs check-layers.sh over small made-up trees: what it must refuse, and what
# it must let through.
set -uo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME: an empty source tree with one folder per layer group.
tree() {
  local root="$work/$1"
  mkdir -p "$root"/{common,store,net/http,sanitize,message/mime,calendar,oauth,graph,engine/imap}
  echo "$root"
}

# expect NAME STATUS TEXT [DESKTOP_APP]: the check over tree NAME (and the
# desktop application folder given) exits STATUS and says TEXT.
expect() {
  local output status
  output="$(bash "$check" "$work/$1" ${4:+"$4"} 2>&1)"
  status=$?
  if [[ "$status" != "$2" || "$output" != *"$3"* ]]; then
    echo "FAIL $1: exit $status, expected $2 with \"$3\"; output:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

root="$(tree clean)"
printf '#include "common/text.hpp"\n#include <vector>\n' >"$root/store/a.cpp"
printf '#include "message/envelope.hpp"\n' >"$root/graph/send.cpp"
printf '#include "message/envelope.hpp"\n#include "engine/imap/x.hpp"\n' >"$root/message/mime/b.cpp"
printf '#include "graph/send.hpp"\n' >"$root/engine/imap/c.cpp"
printf 'tovra_core_module(graph DEPENDS common net-http message)\n' >"$root/graph/CMakeLists.txt"
# message/mime including engine is refused; the rest of this tree is fine.
expect clean 1 'message/mime/b.cpp:2 includes "engine/imap/x.hpp": message may not include engine'
rm "$root/message/mime/b.cpp"
expect clean 0 "layers point one way"

root="$(tree upward)"
printf '#include "store/ids.hpp"\n' >"$root/common/a.hpp"
expect upward 1 'common/a.hpp:1 includes "store/ids.hpp": common may not include store'

root="$(tree peers)"
printf '#include "graph/send.hpp"\n' >"$root/message/c.cpp"
printf '#include "sanitize/html.hpp"\n' >"$root/net/http/d.cpp"
expect peers 1 "message may not include graph"
expect peers 1 "net may not include sanitize"

root="$(tree links)"
printf 'tovra_core_module(message-mime DEPENDS common message\n  engine-smtp PRIVATE_LIBS x)\n' >"$root/message/mime/CMakeLists.txt"
expect links 1 "message/mime/CMakeLists.txt: depends on engine-smtp: message may not use engine"

root="$(tree stray)"
mkdir -p "$root/desktop"
expect stray 1 "desktop/: a folder of no layer"

root="$(tree toolkit)"
app="$work/toolkit-app"
mkdir -p "$app/commands"
printf '#include "dispatcher.hpp"\n#include <nlohmann/json.hpp>\n' >"$app/a.cpp"
expect toolkit 0 "layers point one way" "$app"
printf '#include <string>\n#include <gtk/gtk.h>\n' >"$app/commands/b.cpp"
printf '#include <webkit2/webkit2.h>\n' >"$app/c.hpp"
expect toolkit 1 "desktop/app/commands/b.cpp:2 includes a toolkit header: only the shell may" "$app"
expect toolkit 1 "desktop/app/c.hpp:1 includes a toolkit header" "$app"

if (( failures > 0 )); then exit 1; fi
echo "check-layers refuses upward and sideways includes and links, and toolkit headers in the desktop application"
