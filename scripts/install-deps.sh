#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test servers need.
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ca-certificates tzdata
  nlohmann-json3-dev libcli11-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  nettle-dev
  libgmime-3.0-dev libglib2.0-dev libgumbo-dev libzip-dev
  libhowardhinnant-date-dev libicu-dev libxml2-dev
  libbrotli-dev libsoup-3.0-dev
  # the desktop shell, and the display its smoke tests run on
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  # the window tests press keys through XTEST and make PNG pictures with zlib
  libxtst-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev
  # tests, test servers and benchmarks
  zip unzip dovecot-imapd dovecot-pop3d radicale sqlite3 openssl
  clang libclang-rt-14-dev nodejs npm
  chromium
  # a JavaScript parser, for the check of the page's calls against the command table
  node-acorn
  # fonts for every glyph the pages show (the installed program depends on the
  # same ones): DejaVu for text and symbols, Noto Color Emoji for the icons,
  # and a CJK font, also for names in Chinese, Japanese or Korean; a test
  # asks fontconfig whether they hold every character
  fonts-dejavu-core fonts-noto-color-emoji fonts-noto-cjk libfontconfig-dev
  # the fonts a Debian desktop resolves the page's stack to besides DejaVu
  # (Nimbus Sans for Helvetica, as ghostscript brings it; Liberation for
  # Arial): the window test checks that no line clips their accents
  fonts-urw-base35 fonts-liberation
  # the accessibility bus and its Python client, to read the window as a
  # screen reader does
  at-spi2-core python3-pyatspi dbus
  # a non-English locale built by the tests (localedef reads its sources)
  locales
  # PDFs read back: pdftotext and pdfinfo
  poppler-utils
  # installing: icons rendered from the mark, the desktop entry and AppStream
  # validators, window checks under Xvfb, and the .deb (CPack's dpkg-shlibdeps)
  librsvg2-bin desktop-file-utils appstream x11-utils dpkg-dev file
)

# One query for the whole list, so a machine that has everything is checked
# in a moment (a package dpkg has never heard of is simply not listed).
declare -A installed=()
while read -r name status; do
  [[ "$status" == installed ]] && installed["$name"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

# The machine may already carry its own Node.js and npm; Debian's are needed only when none is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  sudo=()
  [[ "$(id -u)" == 0 ]] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
