#!/usr/bin/env bash
# One small file added to a 60 MB archive of 100,000 entries through the
# program's own add command (open for update, store, save with its copy and
# fsync, the flat listing again, the list painted), against one copy and
# fsync of that archive. Each round starts both from a fresh copy of the
# fixture; the figure is the median of the rounds' ratios.
# Goal: within 3x of the copy. Last line: "ratio: X" (the figure over its
# bound); exits non-zero when the goal is missed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
FILES=100000
source "$ROOT/bench/common.sh"
need_tool smpq

run_quiet cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF
run_quiet cmake --build "$BUILD" --target bench_makearchive bench_onechange bench_copyfsync
MAKEARCHIVE="$BUILD/bench/listing/bench_makearchive"
OURS="$BUILD/bench/onechange/bench_onechange"
COPY="$BUILD/bench/onechange/bench_copyfsync"
export QT_QPA_PLATFORM=offscreen

FIXTURE="$BUILD/onechange-$FILES.mpq"
fixture "$FIXTURE" "$FILES" --size 600
bytes=$(stat -c %s "$FIXTURE")
[ "$bytes" -ge 60000000 ] || fail "the fixture holds $bytes bytes, not 60 MB"

WORK="$(mktemp -d "$BUILD/onechange.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
printf 'one small change\n' > "$WORK/small.txt"

ratios=(); ours_t=(); copy_t=()
for round in $(seq "$ROUNDS"); do
  cp "$FIXTURE" "$WORK/ours.mpq"
  read -r before after t < <("$OURS" "$WORK/ours.mpq" "$WORK/small.txt" 2>/dev/null) || fail "the add command failed"
  [ "$before" -ge "$FILES" ] && [ "$after" -eq $((before + 1)) ] || fail "rows before $before, after $after"
  smpq -l "$WORK/ours.mpq" 2>/dev/null | grep 'small.txt$' >/dev/null || fail "smpq does not find the added file"
  rm -f "$WORK/copy.mpq"
  read -r copied c < <("$COPY" "$FIXTURE" "$WORK/copy.mpq") || fail "the copy failed"
  [ "$copied" -eq "$bytes" ] || fail "copied $copied of $bytes bytes"
  ours_t+=("$t"); copy_t+=("$c"); ratios+=("$(ratio_of "$t" "$c")")
  echo "round $round: add ${t}s, copy + fsync ${c}s"
done
echo "fixture: $FIXTURE ($bytes bytes, $FILES entries and the list file)"
echo "add command: median $(median "${ours_t[@]}")s; copy + fsync: median $(median "${copy_t[@]}")s"
goal "one small file added over one copy + fsync" "$(median "${ratios[@]}")" 3
finish
