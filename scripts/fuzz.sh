#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for the given time, starting from its seed corpus in fuzz/corpus/.
#   scripts/fuzz.sh [SECONDS [HARNESS...]]     default: 60 seconds, every harness
# New inputs the fuzzer keeps go to build-fuzz/corpus/HARNESS, never into the repository. A
# finding (crash, sanitizer report, leak, timeout) stops that harness, leaves its input as
# build-fuzz/findings/HARNESS-*, and makes the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(compiler_fuzzer console_fuzzer machine_fuzzer)
build="$root/build-fuzz"
cxx=${CONCURRO_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || cxx=clang++

"$root/scripts/install-deps.sh"
CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCONCURRO_FUZZ=ON -DCONCURRO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${CONCURRO_JOBS:-2}" --target "${harnesses[@]}"

status=0
mkdir -p "$build/findings"
for harness in "${harnesses[@]}"; do
  corpus="$build/corpus/$harness"
  mkdir -p "$corpus"
  echo "== $harness for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$harness-" \
    "$corpus" "$root/fuzz/corpus/${harness%_fuzzer}" 2>"$build/$harness.log" || status=1
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^(==[0-9]+==ERROR|SUMMARY)' \
    "$build/$harness.log" || true
  [ $status -eq 0 ] || tail -n 40 "$build/$harness.log"
done
exit $status
