#!/usr/bin/env bash
# Installs what is missing, builds the programs (optimised) and starts the
# desktop program; with arguments, runs tovramail with them instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_TESTS=OFF >&2
cmake --build "$root/build/release" -j"$(nproc)" >&2

if (($# == 0)); then
  program="$root/build/release/desktop/tovra_email"
  if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "tovra_email needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
  fi
else
  program="$root/build/release/mail-cli/tovramail"
fi
if [[ -x "$program" ]]; then
  exec "$program" "$@"
fi
echo "The build finished without $program." >&2
exit 1
