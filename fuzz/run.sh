#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, replays every seed whole (some are past
# -max_len: a gzip-compressed zlib bomb, a 12 MB attribute) under the memory
# and time limits, and runs each target for FUZZ_SECONDS on a copy of its
# seed corpus, so the committed seeds stay as they are. Prints executions,
# coverage and crashes per target and exits non-zero when any target crashed.
#   FUZZ_SECONDS   seconds per target (60)
#   FUZZ_BUILD_DIR build directory (build-fuzz)
#   FUZZ_WORK_DIR  corpus copies, logs and crash inputs (FUZZ_BUILD_DIR/runs)
#   JOBS           parallel build jobs (4)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
work_dir="${FUZZ_WORK_DIR:-$build_dir/runs}"
jobs="${JOBS:-4}"
targets=(fuzz_console fuzz_peak_list_file fuzz_mgf fuzz_mzml fuzz_fasta)

CXX="${CXX_FUZZ:-clang++}" cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCORE_DEVICE=host -DSCORE_SANITIZE=address,undefined -DSCORE_BUILD_FUZZERS=ON \
  -DSCORE_BUILD_TESTS=OFF -DSCORE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"

# Limits that an input of unbounded cost breaks: 10 s for one input, 512 MB
# for one allocation, 1 GB in all.
limits=(-timeout=10 -malloc_limit_mb=512 -rss_limit_mb=1024)

crashed=0
for target in "${targets[@]}"; do
  corpus="$work_dir/$target/corpus"
  artifacts="$work_dir/$target/artifacts"
  log="$work_dir/$target/fuzz.log"
  rm -rf "$work_dir/$target"
  mkdir -p "$corpus" "$artifacts"
  cp "$source_dir/fuzz/corpus/$target/"* "$corpus/"
  echo "fuzz: $target for ${seconds}s"
  # One process, one thread: the console target runs its kernels single-threaded.
  dictionary=()
  [ -f "$source_dir/fuzz/$target.dict" ] && dictionary=(-dict="$source_dir/fuzz/$target.dict")
  status=0
  echo "fuzz: $target: replaying $(find "$corpus" -type f | wc -l) seeds whole"
  OMP_NUM_THREADS=1 "$build_dir/fuzz/$target" "${limits[@]}" -artifact_prefix="$artifacts/" "$corpus"/* \
    >"$work_dir/$target/replay.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    crashed=1
    echo "fuzz: $target: a seed failed (status $status); the end of $work_dir/$target/replay.log:"
    tail -n 40 "$work_dir/$target/replay.log"
    continue
  fi
  OMP_NUM_THREADS=1 "$build_dir/fuzz/$target" -max_total_time="$seconds" "${limits[@]}" \
    -max_len=4096 -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 \
    || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  crashes=$(find "$artifacts" -type f | wc -l)
  echo "fuzz: $target: ${executions:-0} executions, coverage ${coverage:-0} edges (${features:-0} features)," \
       "$crashes crashes, corpus $(find "$corpus" -type f | wc -l) inputs"
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    crashed=1
    echo "fuzz: $target failed (status $status); the end of $log:"
    tail -n 40 "$log"
    find "$artifacts" -type f -printf 'fuzz: crash input %p\n'
  fi
done
exit "$crashed"
