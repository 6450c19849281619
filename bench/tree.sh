#!/usr/bin/env bash
# Times the program's folder tree (BuildFolderTree: the tree pass over every
# name, then the top-level listing) against `smpq -l` on the same archive of
# 100,000 named files, in one run. The tree must stay within 2x of smpq.
# Last line: "ratio: X" (ours over smpq); exits non-zero when the bound is
# missed. The archive is made once and kept in the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_TREE_BUILD:-$ROOT/build-bench-tree}"
BOUND=2.0
FILES=100000

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_makearchive bench_tree >/dev/null

ARCHIVE="$BUILD/tree-$FILES.mpq"
if [ ! -s "$ARCHIVE" ]; then
  "$BUILD/bench/listing/bench_makearchive" "$ARCHIVE.part" "$FILES"
  mv "$ARCHIVE.part" "$ARCHIVE"
fi

source "$ROOT/bench/common.sh"

smpq_t=$(best smpq -l "$ARCHIVE")
# Ours: the call itself, as the program times it, best of three.
ours_t=""; nodes=0; rows=0
for _ in 1 2 3; do
  read -r nodes rows t < <(QT_QPA_PLATFORM=offscreen "$BUILD/bench/tree/bench_tree" "$ARCHIVE" 2>/dev/null)
  ours_t=$(echo "$t $ours_t" | awk '{if ($2=="" || $1<$2) print $1; else print $2}')
done
ratio=$(awk -v a="$ours_t" -v b="$smpq_t" 'BEGIN{printf "%.2f", a/b}')
echo "$FILES files: $nodes tree nodes, $rows top-level rows, tree ${ours_t}s, smpq -l ${smpq_t}s"
echo "ratio: $ratio"
awk -v r="$ratio" -v b="$BOUND" 'BEGIN{exit !(r<=b)}'
