#!/usr/bin/env bash
# The terminal program under hostile conditions: signals at the prompt, a transcript that cannot
# be written, a file size limit, endless input and program files that are work files. Usage:
#   hostile_terminal_test.sh CONCURRO [sanitized]
# With "sanitized" the memory caps are left out (the sanitizer reserves address space).
set -u
concurro=$1
sanitized=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/concurro-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cat >P.ccf <<'PROGRAM'
PROGRAM P;
VAR I: INTEGER; C: CHAR;
BEGIN
  FOR I := 1 TO 200 DO WRITELN('LINE ', I:3);
  DURATION(5)
END.
PROGRAM
cat >R.ccf <<'PROGRAM'
PROGRAM R;
VAR C: CHAR;
BEGIN
  READ(C); WRITELN(ORD(C))
END.
PROGRAM

# Runs concurro under a virtual memory cap of $1 KiB (none in a sanitized build).
capped() {
  local kib=$1
  shift
  if [ -n "$sanitized" ]; then
    "$@"
  else
    (ulimit -v "$kib" && exec "$@")
  fi
}

# SIGTERM and SIGHUP at the prompt: the output already written to outwks.txt (the program's
# lines and TIME's report) is all there, and the process ends by the signal.
for signal in TERM HUP; do
  rm -f fifo transcript
  mkfifo fifo
  "$concurro" P.ccf <fifo >transcript 2>/dev/null &
  pid=$!
  exec 3>fifo
  printf 'OUTFILE\nRUN\nTIME\n' >&3
  for _ in $(seq 200); do
    [ "$(grep -o Ready transcript 2>/dev/null | wc -l)" -ge 4 ] && break
    sleep 0.05
  done
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || fail "SIG$signal at the prompt: status $status, not $expected"
  lines=$(grep -c '^LINE' outwks.txt)
  [ "$lines" -eq 200 ] || fail "SIG$signal at the prompt: outwks.txt has $lines lines, not 200"
  grep -q 'Elapsed Time' outwks.txt || fail "SIG$signal at the prompt: TIME's report is lost"
done

# A transcript that cannot be written: status 2 and a message on standard error.
printf 'RUN\nEXIT\n' >commands
"$concurro" P.ccf <commands >/dev/full 2>stderr
status=$?
[ "$status" -eq 2 ] || fail "standard output /dev/full: status $status, not 2"
grep -q "cannot write the session's transcript" stderr || fail "/dev/full: no message"
"$concurro" P.ccf <commands >&- 2>stderr
status=$?
[ "$status" -eq 2 ] || fail "standard output closed: status $status, not 2"
grep -q "cannot write the session's transcript" stderr || fail "closed output: no message"
# A pipe whose reader is gone: SIGPIPE does not end the session unreported.
rm -f fifo
mkfifo fifo
exec 7<>fifo 8>fifo 7<&-
"$concurro" P.ccf <commands >&8 2>stderr
status=$?
exec 8>&-
[ "$status" -eq 2 ] || fail "standard output a broken pipe: status $status, not 2"
grep -q "cannot write the session's transcript" stderr || fail "broken pipe: no message"

# A file size limit under OUTFILE: the write error is reported, the session is not killed.
printf 'OUTFILE\nRUN\nEXIT\n' >commands
(ulimit -f 1 && exec "$concurro" P.ccf <commands >transcript 2>stderr)
status=$?
[ "$status" -eq 2 ] || fail "file size limit: status $status, not 2"
[ -s stderr ] || fail "file size limit: nothing reported"

# A program file that is a work file is refused before anything is deleted.
for name in errorwks.txt outwks.txt graphwks.txt; do
  cp P.ccf "$name"
  "$concurro" "$name" </dev/null >transcript 2>stderr
  status=$?
  [ "$status" -eq 2 ] || fail "compiling $name: status $status, not 2"
  cmp -s P.ccf "$name" || fail "compiling $name: the program is gone"
  grep -q "it is the work file $name" stderr || fail "compiling $name: no message"
done

# Input without line ends costs no more memory than a line holds.
capped 150000 "$concurro" /dev/zero </dev/null >transcript 2>stderr
status=$?
[ "$status" -eq 2 ] || fail "program /dev/zero: status $status, not 2"
grep -q "larger than 4 MiB" stderr || fail "program /dev/zero: no message"
head -c 100000000 /dev/zero | capped 150000 "$concurro" P.ccf >transcript 2>stderr
status=$?
[ "$status" -eq 0 ] || fail "100 MB console line: status $status, not 0"
{ head -c 100000000 /dev/zero | tr '\0' 'A'; echo; } >inwks.txt
printf 'INFILE\nRUN\nEXIT\n' | capped 150000 "$concurro" R.ccf >transcript 2>stderr
status=$?
[ "$status" -eq 0 ] || fail "100 MB input line: status $status, not 0"
grep -q ' 65$' transcript || fail "100 MB input line: READ did not get its first character"
rm -f inwks.txt

# A seed far beyond the generator's range: the run ends with finite, positive times.
printf 'VARIATION ON\nRUN\n1e308\nTIME\nEXIT\n' | timeout 60 "$concurro" P.ccf >transcript 2>&1
status=$?
[ "$status" -eq 0 ] || fail "seed 1e308: status $status, not 0"
grep -q 'NAN\|INF\|-[0-9]' transcript && fail "seed 1e308: times are not finite and positive"

[ "$failures" -eq 0 ] && echo "all hostile terminal cases pass"
exit $((failures > 0))
