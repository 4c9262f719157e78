#!/usr/bin/env bash
# Checks the sources' format, then builds Concurro and runs every test twice: in a Release build
# (the optimisation users and the benchmarks get, where undefined behaviour shows), then in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and finally the browser workbench
# (WebAssembly and the page), and a short run of each fuzzer. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CONCURRO_JOBS:-2}

"$root/scripts/install-deps.sh"

echo "== format check"
"$root/scripts/format.sh" --check

echo "== Release build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCONCURRO_GUI=ON
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCONCURRO_SANITIZE=ON -DCONCURRO_GUI=ON
cmake --build "$root/build-sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

echo "== browser workbench: the end-to-end cases through WebAssembly, the page in Chromium"
"$root/web/build.sh" --check

echo "== fuzzing: each harness for a while from its seed corpus (CONCURRO_FUZZ_SECONDS, 60)"
"$root/scripts/fuzz.sh" "${CONCURRO_FUZZ_SECONDS:-60}"
