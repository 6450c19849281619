#!/usr/bin/env bash
# The folder tree (BuildFolderTree: the tree pass over every name, then the
# top-level listing) against `smpq -l` on the same archive of 100,000 named
# files spread over 12,000 folders (the tree must hold at least 10,000
# nodes). Every round runs both once, interleaved; the figure is the median
# of the rounds' ratios.
# Goal: within 2x of smpq. Last line: "ratio: X" (the figure over its
# bound); exits non-zero when the goal is missed. The archive is made once
# and kept in the build folder.
FILES=100000
FOLDERS=12000
source "$(dirname "$0")/common.sh"
need_tool smpq

bench_build "$BUILD" bench_makearchive bench_tree
OURS="$BUILD/bench/tree/bench_tree"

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
summary "$ARCHIVE ($FILES files in $FOLDERS folders, and the list file)" "tree" ours_t "smpq -l" smpq_t
goal "folder tree over smpq -l" "$(median "${ratios[@]}")" 2
finish
