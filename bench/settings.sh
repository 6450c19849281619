#!/usr/bin/env bash
# Times loading a 1 MB language file (LoadLanguage) and the configuration
# reads of a start with 3,000 rules (LoadConfiguration) against one plain
# parse of the same file, in one run: 11 paired rounds taking turns, the
# median ratio of each. Both must stay within 3x of the plain parse.
# Last line: "ratio: X", the larger median over its bound; exits non-zero
# when a bound is missed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESTRUNE_BENCH_SETTINGS_BUILD:-$ROOT/build-bench-settings}"
BOUND=3.0
ROUNDS=11

source "$ROOT/bench/common.sh"
bench_build "$BUILD" bench_settings

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
out=$("$BUILD/bench/settings/bench_settings" "$WORK" "$ROUNDS")
echo "$out"
lang=$(echo "$out" | awk '$1=="language" && $2=="median" {print $3}')
start=$(echo "$out" | awk '$1=="start" && $2=="median" {print $3}')
[ -n "$lang" ] && [ -n "$start" ] || fail "no figures"
goal "1 MB language file over one plain parse" "$lang" "$BOUND"
goal "configuration with 3,000 rules over one plain parse" "$start" "$BOUND"
finish
