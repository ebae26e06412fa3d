#!/usr/bin/env bash
# cmake --install of a build into a temporary prefix, then every check of an
# installation (check_installed.sh) on it.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
bash "$(dirname "$0")/check_installed.sh" "$prefix" "$source"
