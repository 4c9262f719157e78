// Benchmark of the parallel machine (a figure, not a test): compiles generated programs and
// runs them, printing simulated instructions per second and wall time.
//   (a) sequential loops, arithmetic and array indexing
//   (b) a FORALL of 64 processes on the shared-memory machine doing arithmetic
//   (c) a pipeline of 64 processes passing messages on HYPERCUBE(6) with CONGESTION ON
//   (d) the same work split over 100, 1000 and 9000 FORALL processes
//   (e) the same work done by 64, 1000 and 2500 processes alive at once
// Every workload's output is checked against the same computation done here, and its simulated
// results (output, times, busy times, instruction count) against the plain cycle's. Every value
// stays below 32766.
#include <cstdio>
#include <string>

#include "bench_run.h"

namespace {

using namespace concurro::bench;

std::string Line(std::initializer_list<int> values) {
  std::string s;
  char field[16];
  for (int v : values) {
    std::snprintf(field, sizeof field, "%10d", v);
    s += field;
  }
  return s + "\n";
}

void Report(const char *name, const TResult &r) {
  const double n = double(r.Simulated.Instructions);
  std::printf("%-40s %10.0f instr  wall %6.3f s %6.1f M/s  cpu %6.3f s %6.1f M/s %6.2f ns  "
              "first %6.3f s  time %.0f\n",
              name, n, r.Seconds, n / r.Seconds / 1e6, r.CpuSeconds, n / r.CpuSeconds / 1e6,
              r.CpuSeconds * 1e9 / n, r.FirstSeconds, r.ParallelTime());
}

const char *Sequential = R"(PROGRAM SEQUENTIAL;
VAR A: ARRAY [1..100] OF INTEGER; I, J, S: INTEGER;
BEGIN
  S := 0;
  FOR I := 1 TO 100 DO A[I] := I;
  FOR J := 1 TO 30000 DO
    FOR I := 1 TO 100 DO
    BEGIN
      A[I] := (A[I] * 3 + J MOD 1000) MOD 1000;
      S := (S + A[I] DIV 7 + I) MOD 30011
    END;
  WRITELN(S)
END.
)";

std::string SequentialOutput() {
  int a[101], s = 0;
  for (int i = 1; i <= 100; ++i)
    a[i] = i;
  for (int j = 1; j <= 30000; ++j)
    for (int i = 1; i <= 100; ++i) {
      a[i] = (a[i] * 3 + j % 1000) % 1000;
      s = (s + a[i] / 7 + i) % 30011;
    }
  return Line({s});
}

const char *Forall64 = R"(PROGRAM FORALL64;
VAR R: ARRAY [1..64] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 64 DO
    VAR K, J, S: INTEGER;
    BEGIN
      S := I;
      FOR J := 1 TO 300 DO
        FOR K := 1 TO 1000 DO S := (S * 3 + K) MOD 10007;
      R[I] := S
    END;
  WRITELN(R[1], R[64])
END.
)";

std::string Forall64Output() {
  auto result = [](int i) {
    int s = i;
    for (int j = 1; j <= 300; ++j)
      for (int k = 1; k <= 1000; ++k)
        s = (s * 3 + k) % 10007;
    return s;
  };
  return Line({result(1), result(64)});
}

const char *Pipeline = R"(PROGRAM PIPELINE;
ARCHITECTURE HYPERCUBE(6);
VAR C: ARRAY [0..64] OF CHANNEL OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 0 TO 63 DO (@ I PORT C[I])
    VAR K, V, S: INTEGER;
    BEGIN
      S := 0;
      FOR K := 1 TO 20000 DO
      BEGIN
        IF I = 0 THEN V := K ELSE V := C[I];
        S := (S + V MOD 13) MOD 10007;
        IF I < 63 THEN C[I + 1] := V + 1
      END;
      IF I = 63 THEN WRITELN(S)
    END
END.
)";

std::string PipelineOutput() {
  auto result = [](int i) {
    int s = 0;
    for (int k = 1; k <= 20000; ++k)
      s = (s + (k + i) % 13) % 10007;
    return s;
  };
  return Line({result(63)});
}

// 3 000 000 loop iterations in all; few enough per process that the children of the largest
// split end about as fast as the parent creates them, so that their base blocks fit the store.
std::string SplitWork(int processes) {
  const std::string n = std::to_string(processes);
  return "PROGRAM SPLIT;\nVAR R: ARRAY [1..9000] OF INTEGER; I: INTEGER;\nBEGIN\n"
         "  FORALL I := 1 TO " +
         n +
         " DO\n"
         "    VAR K, S, N: INTEGER;\n"
         "    BEGIN\n"
         "      S := 0; N := 3000 * 1000 DIV " +
         n +
         ";\n"
         "      FOR K := 1 TO N DO S := (S + K MOD 3) MOD 10007;\n"
         "      R[I] := S\n"
         "    END;\n"
         "  WRITELN(R[1])\nEND.\n";
}

std::string SplitWorkOutput(int processes) {
  int s = 0;
  for (int k = 1; k <= 3000 * 1000 / processes; ++k)
    s = (s + k % 3) % 10007;
  return Line({s});
}

// 2 500 000 iterations of an inner loop in all, by processes that live long enough to be alive
// together (no block of their own: only the base block of each counts against the store).
std::string AliveWork(int processes) {
  const std::string n = std::to_string(processes);
  const std::string rounds = std::to_string(25000 / processes);
  return "PROGRAM ALIVE;\nVAR C, D: ARRAY [1..2500] OF INTEGER; I: INTEGER;\nBEGIN\n"
         "  FORALL I := 1 TO " +
         n +
         " DO\n"
         "    BEGIN\n"
         "      C[I] := 0;\n"
         "      WHILE C[I] < " +
         rounds +
         " DO\n"
         "      BEGIN\n"
         "        D[I] := 0;\n"
         "        WHILE D[I] < 100 DO D[I] := D[I] + 1;\n"
         "        C[I] := C[I] + 1\n"
         "      END\n"
         "    END;\n"
         "  WRITELN(C[1], D[" +
         n + "])\nEND.\n";
}

std::string AliveWorkOutput(int processes) {
  return Line({25000 / processes, 100});
}

} // namespace

// With arguments, only the cases whose letters are given (a b c d e); each case runs three
// times and the run with the least processor time is reported, and the first run's ("first").
int main(int argc, char **argv) {
  auto wanted = [&](char c) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] == c) return true;
    return false;
  };
  auto measure = [](const std::string &name, const std::string &program, bool congestion,
                    const std::string &expected) {
    const TResult r = Best(program, congestion);
    ExpectOutput(name.c_str(), r.Simulated.Output, expected);
    ExpectPlainCycle(name.c_str(), program, congestion, r);
    Report(name.c_str(), r);
  };
  if (wanted('a')) measure("(a) sequential", Sequential, false, SequentialOutput());
  if (wanted('b')) measure("(b) FORALL of 64, shared memory", Forall64, false, Forall64Output());
  if (wanted('c'))
    measure("(c) pipeline, HYPERCUBE(6), congestion", Pipeline, true, PipelineOutput());
  if (wanted('d'))
    for (int n : {100, 1000, 9000})
      measure("(d) work split over " + std::to_string(n), SplitWork(n), false, SplitWorkOutput(n));
  if (wanted('e'))
    for (int n : {64, 1000, 2500})
      measure("(e) " + std::to_string(n) + " processes alive", AliveWork(n), false,
              AliveWorkOutput(n));
  return 0;
}
