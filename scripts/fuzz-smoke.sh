#!/usr/bin/env bash
# A short, bounded run of every fuzz target: builds the fuzz project with
# clang, then gives each fuzz-* program FUZZ_SECONDS (15 by default) on a
# scratch copy of its seeds. Fails when any program finds a crash, a leak or a
# broken invariant; what it found is kept under the build folder.
#
#   scripts/fuzz-smoke.sh [BUILD_DIR]     (default build/fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-15}"

# Only the fuzz programs and the modules they link are built (the core is
# excluded from the fuzz project's default target); two jobs keep it from
# crowding the tests that run beside it.
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j2

# Seeds for the charset target made from what this machine's C library
# knows: every label `iconv -l` lists, each with lone shift and escape bytes
# and sequences cut short.
charset_seeds() {
  local into="$1" label tail n=0
  local tails=('\x0e' '\x0f' '\x1b' '\x1b$)' '\x1b$+' 'Ab\xa2\xe8' '\xab\xcd\xef' 'Ab\x81' '\x8f\xa1' '\xe3\x81' '~{')
  while read -r label; do
    label="${label%%/*}"
    [[ -n "$label" ]] || continue
    tail="${tails[$(( n % ${#tails[@]} ))]}"
    printf '%s\n%b' "$label" "$tail" >"$into/label-$n"
    n=$((n + 1))
  done < <(iconv -l | tr ', ' '\n\n')
}

scratch="$build/smoke"
rm -rf "$scratch"
mkdir -p "$scratch"
failed=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  stem="$(basename "$source" _fuzz.cpp)"
  program="$build/fuzz-${stem//_/-}"
  # A target whose head says "// smoke: no" still replays its seeds among
  # the tests, but is fuzzed by hand only; its head says why.
  if grep -q '^// smoke: no' "$source"; then
    echo "fuzz-smoke: $(basename "$program") left out (see the head of $(basename "$source"))"
    continue
  fi
  corpus="$scratch/corpus-$stem"
  mkdir -p "$corpus" "$scratch/found-$stem"
  if [[ -d "$root/fuzz/corpus/$stem" ]]; then
    cp "$root/fuzz/corpus/$stem"/* "$corpus"/
  fi
  if [[ "$stem" == charset ]]; then
    charset_seeds "$corpus"
  fi
  echo "fuzz-smoke: $(basename "$program") for ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -print_final_stats=0 \
      -artifact_prefix="$scratch/found-$stem/" "$corpus" >"$scratch/$stem.log" 2>&1; then
    echo "fuzz-smoke: $(basename "$program") failed; input kept in $scratch/found-$stem/" >&2
    grep -m1 -A40 -E "ERROR|breaks its promise" "$scratch/$stem.log" >&2 || tail -n 40 "$scratch/$stem.log" >&2
    failed+=("$stem")
  fi
done

if (( ${#failed[@]} > 0 )); then
  echo "fuzz-smoke: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: all targets ran ${seconds}s without a finding"
