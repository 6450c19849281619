# Shared by the benchmark scripts (sourced, not run).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}}"  # a script may choose its own
MAKEARCHIVE="$BUILD/bench/listing/bench_makearchive"
export QT_QPA_PLATFORM=offscreen

# Best wall time of three runs of a command, in seconds.
best() {
  local best=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    best=$(echo "$s $e $best" | awk '{t=$2-$1; if ($3=="" || t<$3) print t; else print $3}')
  done
  echo "$best"
}

# Paired rounds: at least 9, more when KESTRUNE_BENCH_ROUNDS asks.
ROUNDS="${ROUNDS:-${KESTRUNE_BENCH_ROUNDS:-9}}"  # a script may choose its own
[ "$ROUNDS" -ge 9 ] 2>/dev/null || ROUNDS=9

fail() { echo "error: $*" >&2; exit 2; }

# A peer tool that is missing is an error, never a pass.
need_tool() { command -v "$1" >/dev/null 2>&1 || fail "peer tool '$1' not found"; }

# Runs a build or set-up step; its output only when it fails.
run_quiet() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; fail "step failed: $*"; fi
}

# Configures a release build with the benchmarks in folder $1 and builds the
# targets that follow.
bench_build() {
  local build="$1"; shift
  run_quiet cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF
  run_quiet cmake --build "$build" --target "$@"
}

# Wall time in seconds of one run of a command (its output discarded); a
# failing command is an error.
wall() {
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || fail "command failed: $*"
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN{printf "%.4f", e-s}'
}

# Median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{if (NR%2) print v[(NR+1)/2]; else printf "%.4f\n", (v[NR/2]+v[NR/2+1])/2}'; }

ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN{if (b<=0) {print "inf"} else printf "%.3f", a/b}'; }

# Records one goal: its name, median figure and bound; the worst of
# figure/bound over all goals becomes the final ratio.
WORST=0
goal() {
  local name="$1" figure="$2" bound="$3" unit="${4:-x}" r
  r=$(awk -v f="$figure" -v b="$bound" 'BEGIN{printf "%.3f", f/b}')
  local verdict="met"
  awk -v r="$r" 'BEGIN{exit !(r>1)}' && verdict="MISSED"
  echo "goal $name: median $figure$unit, bound $bound$unit ($verdict)"
  WORST=$(awk -v a="$r" -v b="$WORST" 'BEGIN{print (a>b)?a:b}')
}

# The last line, and the exit status: non-zero when a goal is missed.
finish() {
  echo "ratio: $WORST"
  awk -v r="$WORST" 'BEGIN{exit !(r<=1)}'
}

# The summary of a benchmark: what its fixture holds, then one line per
# side with its median time ("name seconds..." pairs after the fixture).
summary() {
  echo "fixture: $1"; shift
  while [ $# -ge 2 ]; do
    local name="$1"; shift
    local -n times="$1"; shift
    echo "$name: median $(median "${times[@]}")s"
  done
}

# An archive made once per build folder by bench_makearchive and kept; a
# fixture that cannot be made is an error.
fixture() {  # fixture PATH ARGS...
  local path="$1"; shift
  if [ ! -s "$path" ]; then
    "$MAKEARCHIVE" "$path.part" "$@" || fail "cannot make the fixture $path"
    mv "$path.part" "$path"
  fi
}
