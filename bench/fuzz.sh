#!/usr/bin/env bash
# Damaged copies of the test archives through the program's listing and the
# archive layer: 2,100 mutants per seed, four seeds unless
# KESTRUNE_FUZZ_SEEDS names others (bit flips and byte overwrites in the
# header and the tables, inflated sizes, truncations), each opened, listed,
# read, then changed (a file added, one renamed, one deleted), saved and
# listed again, in a child with a time limit (5 s) and a memory limit
# (1 GiB).
# Last line: "crashes: N hangs: M"; exits non-zero when either is above 0.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
PER_ARCHIVE="${KESTRUNE_FUZZ_PER_ARCHIVE:-700}"
SEEDS="${KESTRUNE_FUZZ_SEEDS:-3,4,9,10}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_fuzz >/dev/null

FIXTURES=("$ROOT/tests/data/normalMap.w3x" "$ROOT/tests/data/listfilelessMap.w3x" "$ROOT/tests/data/wavTest.w3x")
for f in "${FIXTURES[@]}"; do
  [ -s "$f" ] || { echo "error: fixture $f is missing" >&2; exit 2; }
done

OUT="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-fuzz.XXXXXX")"
set +e
"$BUILD/bench/fuzz/bench_fuzz" "$OUT" "$PER_ARCHIVE" "$SEEDS" "${FIXTURES[@]}"
rc=$?
set -e
if [ "$rc" -eq 0 ]; then rm -rf "$OUT"; else echo "mutants that failed are kept in $OUT" >&2; fi
exit "$rc"
