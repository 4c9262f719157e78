#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the repository's .clang-format.
# With --check, changes nothing and fails, naming the files, when any file is not formatted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dirs=()
for dir in src tests bench fuzz; do [ -d "$dir" ] && dirs+=("$dir"); done
mapfile -t files < <(git ls-files -co --exclude-standard -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}")
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    clang-format "$file" | cmp -s - "$file" || unformatted+=("$file")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted (run scripts/format.sh): ${unformatted[*]}" >&2
    exit 1
  fi
else
  existing=()
  for file in "${files[@]}"; do [ -f "$file" ] && existing+=("$file"); done
  clang-format -i "${existing[@]}"
fi
