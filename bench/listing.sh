#!/usr/bin/env bash
# The flat listing, rows built and the list painted, against StormLib alone
# (one open, one walk of the file table through its find functions) and
# `smpq -l`, on 100,000 named entries and on the same number of truly
# unnamed ones (no "(listfile)", no "(attributes)"; every row must show
# "~unknowns"); and one column click on the named rows (two rows selected,
# one current; the click must keep them). Every round runs every side once,
# interleaved; the figures are medians over the rounds.
# Goals: named listing within 5x of StormLib alone; unnamed listing within
# 1.5x of the named one; the slowest of three column clicks under 0.15 s.
# Last line: "ratio: X" (the worst figure over its bound); exits non-zero
# when a goal is missed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
FILES=100000
source "$ROOT/bench/common.sh"
need_tool smpq

run_quiet cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF
run_quiet cmake --build "$BUILD" --target bench_makearchive bench_listing bench_storm_list
MAKEARCHIVE="$BUILD/bench/listing/bench_makearchive"
OURS="$BUILD/bench/listing/bench_listing"
STORM="$BUILD/bench/listing/bench_storm_list"
export QT_QPA_PLATFORM=offscreen

NAMED="$BUILD/listing-named-$FILES.mpq"
UNNAMED="$BUILD/listing-unnamed-$FILES.mpq"
fixture "$NAMED" "$FILES"
fixture "$UNNAMED" "$FILES" --unnamed

ours() {  # ours ARCHIVE [--clicks] -> "rows unknowns seconds click"
  "$OURS" "$@" 2>/dev/null || fail "the listing of $1 failed"
}
storm() { "$STORM" "$1" 2>/dev/null || fail "StormLib could not list $1"; }

named_storm=(); named_ratio=(); named_smpq_ratio=(); clicks=(); unnamed_ratio=(); unnamed_storm_ratio=()
unnamed_smpq_ratio=(); named_t=(); unnamed_t=()
for round in $(seq "$ROUNDS"); do
  read -r rows unknowns t click < <(ours "$NAMED" --clicks)
  [ "$rows" -ge "$FILES" ] && [ "$unknowns" -eq 0 ] || fail "named fixture: $rows rows, $unknowns unnamed"
  read -r count s < <(storm "$NAMED")
  [ "$count" -ge "$FILES" ] || fail "StormLib listed $count entries of the named fixture"
  m=$(wall smpq -l "$NAMED")
  read -r urows uunknowns ut uclick < <(ours "$UNNAMED")
  [ "$urows" -eq "$FILES" ] && [ "$uunknowns" -eq "$FILES" ] ||
    fail "unnamed fixture: $urows rows, only $uunknowns of them unnamed"
  read -r ucount us < <(storm "$UNNAMED")
  [ "$ucount" -eq "$FILES" ] || fail "StormLib listed $ucount entries of the unnamed fixture"
  um=$(wall smpq -l "$UNNAMED")
  named_t+=("$t"); unnamed_t+=("$ut"); named_storm+=("$s"); clicks+=("$click")
  named_ratio+=("$(ratio_of "$t" "$s")"); named_smpq_ratio+=("$(ratio_of "$t" "$m")")
  unnamed_ratio+=("$(ratio_of "$ut" "$t")"); unnamed_storm_ratio+=("$(ratio_of "$ut" "$us")")
  unnamed_smpq_ratio+=("$(ratio_of "$ut" "$um")")
  echo "round $round: named ${t}s (StormLib ${s}s, smpq -l ${m}s), click ${click}s;" \
       "unnamed ${ut}s (StormLib ${us}s, smpq -l ${um}s)"
done

echo "fixtures: $NAMED ($FILES named entries and the list file), $UNNAMED ($FILES entries, no list file, every row unnamed)"
echo "named listing: median $(median "${named_t[@]}")s; StormLib alone median $(median "${named_storm[@]}")s;" \
     "ours over smpq -l: median $(median "${named_smpq_ratio[@]}")x (no bound)"
echo "unnamed listing: median $(median "${unnamed_t[@]}")s; ours over StormLib alone: median" \
     "$(median "${unnamed_storm_ratio[@]}")x, over smpq -l: median $(median "${unnamed_smpq_ratio[@]}")x (no bounds)"
goal "named listing over StormLib alone" "$(median "${named_ratio[@]}")" 5
goal "unnamed listing over the named one" "$(median "${unnamed_ratio[@]}")" 1.5
goal "slowest column click of 100,000 rows" "$(median "${clicks[@]}")" 0.15 s
finish
