# Shared by the benchmark scripts (sourced, not run).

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

# Runs a step, showing its output only when it fails.
run_quiet() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; echo "failed: $*" >&2; exit 1; fi
}

# Configures a release build with the benchmarks in folder $1 and builds the
# targets that follow.
bench_build() {
  local build="$1"; shift
  run_quiet cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DBUILD_TESTING=OFF
  run_quiet cmake --build "$build" --target "$@"
}
