#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Test servers are started and
# stopped by the tests themselves, on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [[ -f tests/peers/package.json ]]; then
  (cd tests/peers && npm ci --no-audit --no-fund --silent)
fi

jobs="$(nproc)"
# The short fuzzing run needs a second, clang-built copy of the core; below
# four cores it would stretch the test command past the hour, so there the
# fuzz targets only replay their seeds (as they always do).
fuzz_smoke=ON
if (( jobs < 4 )); then
  fuzz_smoke=OFF
fi
# -O1 keeps the sanitised tests quick to run; line tables (-g1) are all the
# sanitiser reports need and compile much faster than full debug information.
# Benchmarks are measured in an optimised build of their own; this one only
# compiles them, so a change that breaks one fails here and not months later.
cmake -S . -B build/test -DTOVRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DTOVRA_BUILD_TESTS=ON \
  -DTOVRA_BUILD_BENCH=ON -DTOVRA_FUZZ_SMOKE="$fuzz_smoke"
cmake --build build/test -j"$jobs"
# intercept_tls_get_addr=0: see tovra_sanitizer_environment in cmake/TovraTests.cmake.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
ctest --test-dir build/test --output-on-failure -j"$jobs"
