#!/usr/bin/env bash
# On the same 10,000 small files: adding them all to a new archive through
# the program's own AddFiles (the relisting included) against StormLib
# called directly (one open, one close), and extracting them all through
# ExtractFiles against `smpq -x`. Every round runs all four once,
# interleaved; the figures are the medians of the rounds' ratios. Both
# extractions must write the same files.
# Goals: adding within 1.2x of StormLib, extracting within 0.9x of smpq -x.
# Last line: "ratio: X" (the worst figure over its bound); exits non-zero
# when a goal is missed.
COUNT=10000
source "$(dirname "$0")/common.sh"
need_tool smpq

bench_build "$BUILD" bench_changes bench_storm_add
OURS="$BUILD/bench/changes/bench_changes"
STORM="$BUILD/bench/changes/bench_storm_add"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$OURS" makefiles "$WORK/files" "$COUNT" 2>/dev/null || fail "cannot write the $COUNT files"
made=$(find "$WORK/files" -type f | wc -l)
[ "$made" -eq "$COUNT" ] || fail "$made files written, not $COUNT"

add_ratio=(); ext_ratio=()
for round in $(seq "$ROUNDS"); do
  rm -f "$WORK/ours.mpq" "$WORK/storm.mpq"
  read -r n t < <("$OURS" add "$WORK/ours.mpq" "$WORK/files" 2>/dev/null) || fail "AddFiles failed"
  read -r sn s < <("$STORM" "$WORK/storm.mpq" "$WORK/files") || fail "StormLib could not add the files"
  [ "$n" -eq "$COUNT" ] && [ "$sn" -eq "$COUNT" ] || fail "added $n and $sn files, not $COUNT"
  rm -rf "$WORK/out-ours" "$WORK/out-smpq"
  mkdir -p "$WORK/out-smpq"
  read -r m e < <("$OURS" extract "$WORK/storm.mpq" "$WORK/out-ours" 2>/dev/null) || fail "ExtractFiles failed"
  x=$(cd "$WORK/out-smpq" && wall smpq -x "$WORK/storm.mpq")
  # Both wrote the same files, every one of them.
  diff -rq "$WORK/out-ours" "$WORK/out-smpq" -x '(listfile)' -x '(attributes)' >/dev/null ||
    fail "the extracted files differ from smpq -x"
  [ "$(find "$WORK/out-smpq" -type f -name 'file*' | wc -l)" -eq "$COUNT" ] || fail "smpq -x did not write $COUNT files"
  add_ratio+=("$(ratio_of "$t" "$s")"); ext_ratio+=("$(ratio_of "$e" "$x")")
  echo "round $round: add AddFiles ${t}s, StormLib ${s}s; extract ExtractFiles ${e}s, smpq -x ${x}s"
done
goal "adding $COUNT files over StormLib directly" "$(median "${add_ratio[@]}")" 1.2
goal "extracting $COUNT files over smpq -x" "$(median "${ext_ratio[@]}")" 0.9
finish
