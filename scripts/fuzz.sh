#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UBSan, stopping at the first report) and fuzzes them.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
#
# TARGET is one of: record_file csv_import status_reply history_download
# reply_checks cp936 rfc2217 (default: all, one after the other). SECONDS is the
# time per target (default 60). Each run starts from the seed corpus in
# fuzz/corpus/TARGET (with fuzz/dict/TARGET.dict where there is one); what
# it finds new goes to build-clang/fuzz-work/TARGET, a crashing input to
# build-clang/fuzz-artifacts/. The exit status is not 0 when a target
# failed. FUZZ_FLAGS adds libFuzzer options (e.g. FUZZ_FLAGS=-runs=10000000).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(record_file csv_import status_reply history_download reply_checks cp936 rfc2217)
which=${1:-all}
seconds=${2:-60}
if [ "$which" != all ] && [[ ! " ${targets[*]} " == *" $which "* ]]; then
  echo "unknown target '$which'; one of: all ${targets[*]}" >&2
  exit 2
fi
[ "$which" = all ] || targets=("$which")

build=build-clang
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLIX_GUI=OFF -DPELLIX_SANITIZE=ON -DPELLIX_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
mkdir -p "$build/fuzz-artifacts"
failed=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  echo "== fuzz_$t for ${seconds}s"
  # The record file target reads files of some megabytes; the others small
  # replies and texts.
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" "${dict[@]}" \
      ${FUZZ_FLAGS:-} "$work" "fuzz/corpus/$t"; then
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
  exit 1
fi
