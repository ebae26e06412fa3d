#!/usr/bin/env bash
# Tests of scripts/run.sh, a copy of it run in a scratch folder whose cmake
# and install-deps.sh are stand-ins that record how they were called: the
# display check before any work, what is configured and built, the log and
# the progress, a failed build, and the arguments handed to tovramail.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/root/scripts" "$scratch/bin"
cp "$here/run.sh" "$scratch/root/scripts/run.sh"
calls="$scratch/calls"
cat >"$scratch/root/scripts/install-deps.sh" <<EOF
echo install-deps >>"$calls"
EOF
# cmake: configuring makes the build files; building prints what a build
# prints and, unless told to fail, makes both programs.
cat >"$scratch/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
if [[ "$1" == -S ]]; then
  mkdir -p "$4" && echo "CMAKE_GENERATOR:INTERNAL=$6" >"$4/CMakeCache.txt" && touch "$4/build.ninja"
  exit 0
fi
echo "[ 50%] Building CXX object mail-core/x.cpp.o"
echo "warning: something the compiler says"
if [[ -n "${FAIL_BUILD:-}" ]]; then
  echo "x.cpp:1: error: the build broke"
  exit 2
fi
mkdir -p "$2/desktop" "$2/mail-cli"
printf '#!/bin/sh\necho "tovramail $*"\n' >"$2/mail-cli/tovramail"
printf '#!/bin/sh\necho "tovra_email $*"\n' >"$2/desktop/tovra_email"
chmod +x "$2/mail-cli/tovramail" "$2/desktop/tovra_email"
echo "[100%] Built target tovramail"
EOF
chmod +x "$scratch/bin/cmake"

passed=0
failures=0
check() {  # name, expected, actual
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok   $1"
    passed=$((passed + 1))
  fi
}

# Runs the copy without a terminal; sets status, out, err and made (the calls).
run() {
  : >"$calls"
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" CALLS="$calls" "$@" \
    bash "$scratch/root/scripts/run.sh" "${args[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  set -e
  out="$(cat "$scratch/out")"
  err="$(cat "$scratch/err")"
  made="$(cat "$calls")"
}

build="$scratch/root/build/release"
configure="cmake -S $scratch/root -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_TESTS=OFF -DTOVRA_BUILD_BENCH=OFF"
compile="cmake --build $build -j$(nproc) --target tovra_email tovramail"

# No display: one sentence, and nothing installed, configured or built.
args=()
run
check "no display: status" 1 "$status"
check "no display: the sentence alone" \
  "tovra_email needs a graphical session: DISPLAY or WAYLAND_DISPLAY is not set." "$err"
check "no display: nothing done" "" "$made"
check "no display: no build folder" "no" "$([[ -e "$scratch/root/build" ]] && echo yes || echo no)"

# tovramail needs no display: the first run configures, builds the two
# programs and hands over the arguments; the compiler's words stay in the log.
args=(--help --json)
run
check "tovramail: status" 0 "$status"
check "tovramail: arguments handed over" "tovramail --help --json" "$out"
check "tovramail: configured, then the two programs built" "$(printf 'install-deps\n%s\n%s' "$configure" "$compile")" "$made"
check "tovramail: what was shown" \
  "$(printf 'Configuring the build in build/release …\nBuilding tovra_email and tovramail (the log: build/release/build.log) …')" "$err"
check "tovramail: the build's output in the log" "yes" \
  "$(grep -q 'something the compiler says' "$build/build.log" && echo yes || echo no)"

# A configured folder is not configured again.
run
check "again: only the build tool's own check" "$(printf 'install-deps\n%s' "$compile")" "$made"
check "again: status" 0 "$status"

# A folder an earlier version configured for make is configured again for Ninja.
printf 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n' >"$build/CMakeCache.txt"
run
check "make's folder: configured again" "$(printf 'install-deps\n%s\n%s' "$configure" "$compile")" "$made"
check "make's folder: now Ninja's" "CMAKE_GENERATOR:INTERNAL=Ninja" "$(cat "$build/CMakeCache.txt")"

# A failed build: the log's end and where the whole log is, and no program run.
args=()
rm -rf "$build/desktop" "$build/mail-cli"
run DISPLAY=:99 FAIL_BUILD=1
check "failed build: status" 1 "$status"
check "failed build: nothing run" "" "$out"
check "failed build: the log's end" "$(printf '%s\n' \
  "Building tovra_email and tovramail (the log: build/release/build.log) …" \
  "The build failed; the end of build/release/build.log:" \
  "[ 50%] Building CXX object mail-core/x.cpp.o" \
  "warning: something the compiler says" \
  "x.cpp:1: error: the build broke" \
  "The whole log is $build/build.log.")" "$err"

# With a display the desktop program starts, with no arguments.
run DISPLAY=:99
check "display: the desktop program started" "tovra_email " "$out"
check "display: status" 0 "$status"

echo "$passed passed, $failures failed"
((failures == 0))
