#!/usr/bin/env bash
# The folder tree (BuildFolderTree: the tree pass over every name, then the
# top-level listing) against `smpq -l` on the same archive of 100,000 named
# files spread over 12,000 folders (the tree must hold at least 10,000
# nodes). Every round runs both once, interleaved; the figure is the median
# of the rounds' ratios.
# Goal: within 2x of smpq. Last line: "ratio: X" (the figure over its
# bound); exits non-zero when the goal is missed. The archive is made once
# and kept in the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
FILES=100000
FOLDERS=12000
source "$ROOT/bench/common.sh"
need_tool smpq

run_quiet cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF
run_quiet cmake --build "$BUILD" --target bench_makearchive bench_tree
MAKEARCHIVE="$BUILD/bench/listing/bench_makearchive"
OURS="$BUILD/bench/tree/bench_tree"
export QT_QPA_PLATFORM=offscreen

ARCHIVE="$BUILD/tree-folders-$FILES.mpq"
fixture "$ARCHIVE" "$FILES" --folders "$FOLDERS"

ratios=(); ours_t=(); smpq_t=()
for round in $(seq "$ROUNDS"); do
  read -r nodes rows t < <("$OURS" "$ARCHIVE" 2>/dev/null) || fail "the tree of $ARCHIVE failed"
  [ "$nodes" -ge 10000 ] || fail "the tree holds $nodes nodes, fewer than 10,000 folders"
  m=$(wall smpq -l "$ARCHIVE")
  ours_t+=("$t"); smpq_t+=("$m"); ratios+=("$(ratio_of "$t" "$m")")
  echo "round $round: tree ${t}s ($nodes nodes, $rows top-level rows), smpq -l ${m}s"
done
echo "fixture: $ARCHIVE ($FILES files in $FOLDERS folders, and the list file)"
echo "tree: median $(median "${ours_t[@]}")s; smpq -l: median $(median "${smpq_t[@]}")s"
goal "folder tree over smpq -l" "$(median "${ratios[@]}")" 2
finish
