#!/usr/bin/env bash
# A grading class for `concurro run`: N generated small programs (default 1000) of a few
# kinds (sequential sums, FORALL on a shared machine, a pipeline of channels, one in fifty
# with a compile error and one in fifty dividing by zero), graded once with one job and once
# with the default jobs; prints the wall time of each.
#   bench/batch_class.sh BUILD_DIR [N]
set -euo pipefail
concurro=$(cd "${1:?build directory}" && pwd)/concurro
n=${2:-1000}
class=$(mktemp -d /tmp/concurro-class-XXXXXX)
trap 'rm -rf "$class"' EXIT

for ((i = 0; i < n; i++)); do
  size=$((200 + (i * 37) % 800))
  file=$(printf '%s/student%04d.ccf' "$class" "$i")
  case $((i % 50)) in
  0) printf 'PROGRAM S%d;\nVAR I, S: INTEGER;\nBEGIN\n  S := 0\n  FOR I := 1 TO %d DO S := S + I\nEND.\n' "$i" "$size" ;;
  1) printf 'PROGRAM S%d;\nVAR I, S: INTEGER;\nBEGIN\n  S := 0;\n  FOR I := 1 TO %d DO S := S + I DIV (I - I);\nEND.\n' "$i" "$size" ;;
  *)
    case $((i % 3)) in
    0) printf 'PROGRAM S%d;\nVAR I, S: INTEGER;\nBEGIN\n  S := 0;\n  FOR I := 1 TO %d DO S := (S + I) MOD 1000;\n  WRITELN(S)\nEND.\n' "$i" "$size" ;;
    1) printf 'PROGRAM S%d;\nARCHITECTURE SHARED(8);\nVAR A: ARRAY [0..7] OF INTEGER;\n    I, SUM: INTEGER;\nBEGIN\n  FORALL I := 0 TO 7 DO\n    VAR J, S: INTEGER;\n    BEGIN\n      S := 0;\n      FOR J := 1 TO %d DO S := (S + J) MOD 97;\n      A[I] := S\n    END;\n  SUM := 0;\n  FOR I := 0 TO 7 DO SUM := SUM + A[I];\n  WRITELN(SUM)\nEND.\n' "$i" "$((size / 8))" ;;
    2) printf 'PROGRAM S%d;\nARCHITECTURE LINE(4);\nTYPE LINK = CHANNEL OF INTEGER;\nVAR C: ARRAY [1..3] OF LINK;\n    I, X: INTEGER;\nPROCEDURE STAGE(VAR L, R: LINK);\nVAR K, Y: INTEGER;\nBEGIN\n  FOR K := 1 TO %d DO BEGIN Y := L; R := Y + 1 END\nEND;\nBEGIN\n  FORK (@ 1 PORT C[1]) STAGE(C[1], C[2]);\n  FORK (@ 2 PORT C[2]) STAGE(C[2], C[3]);\n  FOR I := 1 TO %d DO C[1] := I;\n  FOR I := 1 TO %d DO X := C[3];\n  WRITELN(X);\n  JOIN; JOIN\nEND.\n' "$i" "$((size / 20))" "$((size / 20))" "$((size / 20))" ;;
    esac
    ;;
  esac >"$file"
done

for jobs in 1 ""; do
  set +e
  times=$( { /usr/bin/time -f '%e s wall, %U s user, %S s system' \
    "$concurro" run --format json ${jobs:+--jobs $jobs} "$class"/*.ccf >"$class/results.jsonl"; } 2>&1 | tail -n 1)
  status=$?
  set -e
  printf '%d programs, jobs %s: %s, exit status %d, %d records\n' "$n" \
    "${jobs:-default ($(nproc))}" "$times" "$status" "$(wc -l <"$class/results.jsonl")"
done
grep -o '"end":"[a-z]*"' "$class/results.jsonl" | sort | uniq -c
grep -o '"compile":"[a-z]*"' "$class/results.jsonl" | sort | uniq -c
