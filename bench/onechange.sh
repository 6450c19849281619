#!/usr/bin/env bash
# One small file added to a 60 MB archive of 100,000 entries through the
# program's own add command (open for update, store, save with its copy and
# fsync, the flat listing again, the list painted), against one copy and
# fsync of that archive. Each round starts both from a fresh copy of the
# fixture; the figure is the median of the rounds' ratios. Beside them, as
# the floor this machine allows, StormLib alone on a third fresh copy: open,
# add, close, with no copy, sync or listing (shown, not a goal).
# Goal: within 3x of the copy. Last line: "ratio: X" (the figure over its
# bound); exits non-zero when the goal is missed.
FILES=100000
source "$(dirname "$0")/common.sh"
need_tool smpq

bench_build "$BUILD" bench_makearchive bench_onechange bench_copyfsync bench_storm_one
OURS="$BUILD/bench/onechange/bench_onechange"
COPY="$BUILD/bench/onechange/bench_copyfsync"
STORM="$BUILD/bench/onechange/bench_storm_one"

FIXTURE="$BUILD/onechange-$FILES.mpq"
fixture "$FIXTURE" "$FILES" --size 600
bytes=$(stat -c %s "$FIXTURE")
[ "$bytes" -ge 60000000 ] || fail "the fixture holds $bytes bytes, not 60 MB"

WORK="$(mktemp -d "$BUILD/onechange.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
printf 'one small change\n' > "$WORK/small.txt"

ratios=(); ours_t=(); copy_t=(); storm_t=(); floor=()
for round in $(seq "$ROUNDS"); do
  cp "$FIXTURE" "$WORK/ours.mpq"
  read -r before after t < <("$OURS" "$WORK/ours.mpq" "$WORK/small.txt" 2>/dev/null) || fail "the add command failed"
  [ "$before" -ge "$FILES" ] && [ "$after" -eq $((before + 1)) ] || fail "rows before $before, after $after"
  smpq -l "$WORK/ours.mpq" 2>/dev/null | grep 'small.txt$' >/dev/null || fail "smpq does not find the added file"
  rm -f "$WORK/copy.mpq"
  read -r copied c < <("$COPY" "$FIXTURE" "$WORK/copy.mpq") || fail "the copy failed"
  [ "$copied" -eq "$bytes" ] || fail "copied $copied of $bytes bytes"
  cp "$FIXTURE" "$WORK/storm.mpq"
  read -r f < <("$STORM" "$WORK/storm.mpq" "$WORK/small.txt") || fail "StormLib could not add the file"
  smpq -l "$WORK/storm.mpq" 2>/dev/null | grep 'small.txt$' >/dev/null || fail "smpq does not find the file StormLib added"
  ours_t+=("$t"); copy_t+=("$c"); storm_t+=("$f")
  ratios+=("$(ratio_of "$t" "$c")"); floor+=("$(ratio_of "$f" "$c")")
  echo "round $round: add ${t}s, copy + fsync ${c}s, StormLib alone ${f}s"
done
summary "$FIXTURE ($bytes bytes, $FILES entries and the list file)" "add command" ours_t "copy + fsync" copy_t \
  "StormLib alone" storm_t
echo "floor: StormLib alone (open, add, close) over copy + fsync: median $(median "${floor[@]}")x"
goal "one small file added over one copy + fsync" "$(median "${ratios[@]}")" 3
finish
