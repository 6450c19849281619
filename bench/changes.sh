#!/usr/bin/env bash
# Times, on the same 10,000 small files: adding them all to a new archive
# through the program's own AddFiles against StormLib called directly (one
# open, one close), and extracting them all through ExtractFiles against
# `smpq -x`. Adding must stay within 1.5x of StormLib, extracting within
# 1.5x of smpq. Last line: "ratio: X", the larger of the two ratios.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench-changes}"
BOUND=1.5
COUNT=10000

source "$ROOT/bench/common.sh"
bench_build "$BUILD" bench_changes bench_storm_add
OURS="$BUILD/bench/changes/bench_changes"
STORM="$BUILD/bench/changes/bench_storm_add"
export QT_QPA_PLATFORM=offscreen

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$OURS" makefiles "$WORK/files" "$COUNT" 2>/dev/null

min() { awk -v a="$1" -v b="$2" 'BEGIN{print (b=="" || a<b) ? a : b}'; }

# Adding: best of three each, the two taking turns.
add_ours=""; add_storm=""
for _ in 1 2 3; do
  rm -f "$WORK/ours.mpq" "$WORK/storm.mpq"
  read -r n t < <("$OURS" add "$WORK/ours.mpq" "$WORK/files" 2>/dev/null)
  add_ours=$(min "$t" "$add_ours")
  read -r n t < <("$STORM" "$WORK/storm.mpq" "$WORK/files")
  add_storm=$(min "$t" "$add_storm")
done

# Extracting the archive StormLib made: ours in-process, smpq as a process.
ext_ours=""; ext_smpq=""
for _ in 1 2 3; do
  rm -rf "$WORK/out-ours" "$WORK/out-smpq"
  mkdir -p "$WORK/out-smpq"
  read -r m t < <("$OURS" extract "$WORK/storm.mpq" "$WORK/out-ours" 2>/dev/null)
  ext_ours=$(min "$t" "$ext_ours")
  s=$(date +%s.%N)
  (cd "$WORK/out-smpq" && smpq -x "$WORK/storm.mpq" >/dev/null 2>&1)
  e=$(date +%s.%N)
  ext_smpq=$(min "$(awk -v s="$s" -v e="$e" 'BEGIN{print e-s}')" "$ext_smpq")
done
# Both must have written the same files.
if ! diff -rq "$WORK/out-ours" "$WORK/out-smpq" -x '(listfile)' -x '(attributes)' >/dev/null; then
  echo "extracted files differ from smpq -x" >&2
  exit 1
fi

add_ratio=$(awk -v a="$add_ours" -v b="$add_storm" 'BEGIN{printf "%.2f", a/b}')
ext_ratio=$(awk -v a="$ext_ours" -v b="$ext_smpq" 'BEGIN{printf "%.2f", a/b}')
echo "add: $n files, AddFiles ${add_ours}s, StormLib ${add_storm}s, ratio $add_ratio"
echo "extract: $m files, ExtractFiles ${ext_ours}s, smpq -x ${ext_smpq}s, ratio $ext_ratio"
ratio=$(awk -v a="$add_ratio" -v b="$ext_ratio" 'BEGIN{print (a>b)?a:b}')
echo "ratio: $ratio"
awk -v a="$add_ratio" -v e="$ext_ratio" -v b="$BOUND" 'BEGIN{exit !(a<=b && e<=b)}'
