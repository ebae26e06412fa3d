#!/usr/bin/env bash
# Installs what is missing, builds the programs (optimised) and runs tovramail
# with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_TESTS=OFF >&2
cmake --build "$root/build/release" -j"$(nproc)" >&2

program="$root/build/release/mail-cli/tovramail"
if [[ -x "$program" ]]; then
  exec "$program" "$@"
fi
echo "The build finished without $program." >&2
exit 1
