#!/usr/bin/env bash
# Installs what is missing, builds the two programs (optimised) and starts the
# desktop program; with arguments, runs tovramail with them instead.
#
# Only tovra_email and tovramail are built, never the tests or benchmarks. The
# build's own output goes to build/release/build.log; the terminal shows one
# progress line, and the log's last lines when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
log="$build/build.log"
shown_log="${log#"$root/"}"

if (($# == 0)); then
  program="$build/desktop/tovra_email"
  # Said before the build, which would be for nothing.
  if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "tovra_email needs a graphical session: DISPLAY or WAYLAND_DISPLAY is not set." >&2
    exit 1
  fi
else
  program="$build/mail-cli/tovramail"
fi

# Reads the build's output into the log; on a terminal, shows how far it is.
progress() {
  local line percent
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ -t 2 ]] || continue
    if [[ "$line" =~ ^\[\ *([0-9]+)%\] ]]; then
      percent="${BASH_REMATCH[1]}"
    elif [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    else
      continue
    fi
    printf '\rBuilding tovra_email and tovramail (the log: %s): %3d%%' "$shown_log" "$percent" >&2
  done
}

failed() {
  [[ -t 2 ]] && echo >&2
  echo "$1; the end of $shown_log:" >&2
  tail -n 30 "$log" >&2
  echo "The whole log is $log." >&2
  exit 1
}

bash "$root/scripts/install-deps.sh" >&2

mkdir -p "$build"
: >"$log"
# Ninja, because its check of a built tree takes a moment where make's takes
# seconds. A folder configured for another build tool (by an earlier version
# of this script) cannot change tools in place: its configuration goes.
cache="$build/CMakeCache.txt"
if [[ -f "$cache" ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  rm -rf "$cache" "$build/CMakeFiles"
fi
# A folder configured before is left to the build tool, which configures it
# again by itself when a CMake file has changed.
if [[ ! -f "$cache" || ! -f "$build/build.ninja" ]]; then
  echo "Configuring the build in ${build#"$root/"} …" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_TESTS=OFF \
    -DTOVRA_BUILD_BENCH=OFF >>"$log" 2>&1 || failed "Configuring the build failed"
fi
[[ -t 2 ]] || echo "Building tovra_email and tovramail (the log: $shown_log) …" >&2
cmake --build "$build" -j"$(nproc)" --target tovra_email tovramail 2>&1 | progress ||
  failed "The build failed"
[[ -t 2 ]] && printf '\r\033[K' >&2

if [[ -x "$program" ]]; then
  exec "$program" "$@"
fi
echo "The build finished without $program." >&2
exit 1
