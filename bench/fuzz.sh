#!/usr/bin/env bash
# Damaged copies of the test archives run as the program runs them: the
# listing, every entry read, one change (a file added, one renamed, one
# deleted, saved), the listing again, in one child per mutant with a time
# limit (10 s) and a memory limit (1 GiB), the result checked with the layer
# and with StormLib directly. Per seed (four unless KESTRUNE_FUZZ_SEEDS names
# others): 1,200 random mutants per archive (bit flips and byte overwrites in
# the header and the tables, inflated sizes, truncations) and 60 of each
# structure-aware family per archive it applies to (hash entries to other
# blocks, duplicate and swapped hash entries, flags on the special files, a
# hidden list file, user-data chains, claims past 2 GiB), on the test
# archives and on three StormLib makes (with and without a list file,
# signed). KESTRUNE_FUZZ_JOBS children side by side (8 at most).
# Last line: "crashes: N hangs: M blowups: B lost: L"; exits non-zero when
# any is above 0, keeping the failing mutants and recipes.txt.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
PER_ARCHIVE="${KESTRUNE_FUZZ_PER_ARCHIVE:-1200}"
PER_FAMILY="${KESTRUNE_FUZZ_PER_FAMILY:-60}"
JOBS="${KESTRUNE_FUZZ_JOBS:-8}"
SEEDS="${KESTRUNE_FUZZ_SEEDS:-3,4,9,10}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_fuzz >/dev/null

FIXTURES=("$ROOT/tests/data/normalMap.w3x" "$ROOT/tests/data/listfilelessMap.w3x" "$ROOT/tests/data/wavTest.w3x")
for f in "${FIXTURES[@]}"; do
  [ -s "$f" ] || { echo "error: fixture $f is missing" >&2; exit 2; }
done

OUT="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-fuzz.XXXXXX")"
set +e
"$BUILD/bench/fuzz/bench_fuzz" "$OUT" "$PER_ARCHIVE" "$PER_FAMILY" "$SEEDS" "$JOBS" "${FIXTURES[@]}"
rc=$?
set -e
if [ "$rc" -eq 0 ]; then rm -rf "$OUT"; else echo "mutants that failed are kept in $OUT" >&2; fi
exit "$rc"
