#!/usr/bin/env bash
# Lists the longest function bodies (in lines) of the C++ sources, longest first.
# Usage: scripts/longest-functions.sh [count] [dirs...]   (default: 10, src)
set -euo pipefail
count=${1:-10}
shift || true
dirs=("${@:-src}")
find "${dirs[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 ctags --c++-kinds=f --fields=+ne --extras=+q -o - |
  awk -F'\t' '$4 == "f" {
      line = ""; end = ""; cls = "";
      for (i = 5; i <= NF; i++) {
        if ($i ~ /^line:/) line = substr($i, 6);
        else if ($i ~ /^end:/) end = substr($i, 5);
        else if ($i ~ /^class:/) { cls = substr($i, 7); sub(/.*::/, "", cls); }
      }
      if (line == "" || end == "" || $1 ~ /::/) next;
      name = (cls != "" ? cls "::" : "") $1;
      printf "%5d  %s  %s:%s\n", end - line + 1, name, $2, line;
    }' |
  sort -rn | head -n "$count"
