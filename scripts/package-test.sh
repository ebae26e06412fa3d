#!/usr/bin/env bash
# Builds the Debian package (Release build of its own in build/package),
# installs it on this machine, checks the installation as the install test
# does (both programs, desktop entry, icons, AppStream, the program under
# Xvfb with a mailto: link), and removes the package again. Run as root (or
# with sudo available) on Debian 12; too slow for the test command.
#   bash scripts/package-test.sh [--keep-build]
# JOBS sets the build's parallel jobs (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/package"
keep_build=false
[[ "${1:-}" == "--keep-build" ]] && keep_build=true

sudo=()
[[ "$(id -u)" == 0 ]] || sudo=(sudo)
if dpkg-query -W -f='${Status}' tovra-email 2>/dev/null | grep -q 'install ok installed'; then
  echo "tovra-email is installed already; remove it first (dpkg -r tovra-email)." >&2
  exit 1
fi

bash "$root/scripts/install-deps.sh" >&2
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVRA_BUILD_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >&2
cmake --build "$build" -j"${JOBS:-2}" --target tovra_email tovramail tovra-html-worker tovra-icons >&2
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/tovra-email_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

removed=false
remove() {
  $removed && return
  removed=true
  "${sudo[@]}" dpkg -r tovra-email >&2 || true
}
trap remove EXIT
# dpkg installs the file; apt-get -f brings in what it depends on, if anything is missing.
if ! "${sudo[@]}" dpkg -i "$deb" >&2; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -f install -y --no-install-recommends >&2
fi
echo "== installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' tovra-email)"
/usr/bin/tovramail --help | head -3
bash "$root/packaging/tests/check_installed.sh" /usr "$root"

remove
if [[ -e /usr/bin/tovra_email || -e /usr/bin/tovramail || -e /usr/bin/tovra-html-worker ]]; then
  echo "FAILED: the programs are still there after dpkg -r" >&2
  exit 1
fi
echo "== removed: /usr/bin/tovra_email, /usr/bin/tovramail and /usr/bin/tovra-html-worker are gone"
$keep_build || rm -rf "$build"
echo "package test passed"
