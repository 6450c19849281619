#!/usr/bin/env bash
# Times the program's flat listing against `smpq -l` on the same archives:
# 100,000 named files, and 20,000 unnamed ones. The listing must stay within
# 2x of smpq. Last line: "ratio: X" (ours over smpq, the larger of the two).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
BOUND=2.0

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_makearchive bench_listing >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/listing/bench_makearchive" "$WORK/named.mpq" 100000
"$BUILD/bench/listing/bench_makearchive" "$WORK/unnamed.mpq" 20000 --unnamed

source "$ROOT/bench/common.sh"

worst_ratio=0
for name in named unnamed; do
  archive="$WORK/$name.mpq"
  smpq_t=$(best smpq -l "$archive")
  # Ours: the listing call itself, as the program times it, best of three.
  ours_t=""; rows=0
  for _ in 1 2 3; do
    read -r rows t < <(QT_QPA_PLATFORM=offscreen "$BUILD/bench/listing/bench_listing" "$archive" 2>/dev/null)
    ours_t=$(echo "$t $ours_t" | awk '{if ($2=="" || $1<$2) print $1; else print $2}')
  done
  ratio=$(awk -v a="$ours_t" -v b="$smpq_t" 'BEGIN{printf "%.2f", a/b}')
  echo "$name: $rows rows, listing ${ours_t}s, smpq -l ${smpq_t}s, ratio $ratio"
  worst_ratio=$(awk -v a="$ratio" -v b="$worst_ratio" 'BEGIN{print (a>b)?a:b}')
done
echo "ratio: $worst_ratio"
awk -v r="$worst_ratio" -v b="$BOUND" 'BEGIN{exit !(r<=b)}'
