// Benchmark of the parallel machine (a figure, not a test): compiles generated programs and
// runs them, printing simulated instructions per second and wall time.
//   (a) sequential loops, arithmetic and array indexing
//   (b) a FORALL of 64 processes on the shared-memory machine doing arithmetic
//   (c) a pipeline of 64 processes passing messages on HYPERCUBE(6) with CONGESTION ON
//   (d) the same work split over 100, 1000 and 9000 FORALL processes
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "machine/machine.h"

namespace {

using namespace concurro;

class TSilentConsole : public TConsole {
public:
  bool ReadLine(std::string &) override { return false; }
  void Write(std::string_view text) override { Text += text; }
  void SetTitle(std::string_view) override {}
  std::string Text;
};

class TBenchHost : public TMachineHost {
public:
  std::string Output;
  TProgramInput Input;
  void WriteOutput(std::string_view text) override { Output += text; }
  void WriteConsole(std::string_view) override {}
  bool OutputToFile() override { return false; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &) override { return false; }
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TResult {
  double Seconds = 0;    // wall time
  double CpuSeconds = 0; // processor time of the running thread
  uint64_t Instructions = 0;
  double ParallelTime = 0;
  std::string Output;
};

TResult Run(const std::string &program, bool congestion) {
  auto tables = std::make_unique<TCompilerTables>();
  std::istringstream source(program);
  std::ostringstream errors;
  TSilentConsole console;
  TCompiler compiler(*tables, source, errors, console);
  compiler.CompileProgram();
  if (compiler.HasErrors()) {
    compiler.ListErrors();
    std::cerr << "the benchmark program does not compile:\n" << errors.str() << program;
    std::exit(1);
  }
  TBenchHost host;
  TMachineOptions options;
  options.CongestionOn = congestion;
  TMachine machine(*tables, host, options);
  machine.RunInit();
  const double cpuStart = ThreadSeconds();
  const auto start = std::chrono::steady_clock::now();
  machine.Execute();
  const auto end = std::chrono::steady_clock::now();
  const double cpuEnd = ThreadSeconds();
  if (machine.MachineStatus != StatusEnded) {
    std::cerr << "the benchmark program stopped with status " << machine.MachineStatus << " ("
              << StatusMessage(machine.MachineStatus) << ")\n";
    std::exit(1);
  }
  TResult r;
  r.Seconds = std::chrono::duration<double>(end - start).count();
  r.CpuSeconds = cpuEnd - cpuStart;
  r.Instructions = machine.InstructionCount;
  r.ParallelTime = machine.Processes[0].Time;
  r.Output = host.Output;
  return r;
}

void Report(const char *name, const TResult &r) {
  const double n = double(r.Instructions);
  std::printf("%-40s %10.0f instr  wall %6.3f s %6.1f M/s  cpu %6.3f s %6.1f M/s %6.2f ns  "
              "time %.0f\n",
              name, n, r.Seconds, n / r.Seconds / 1e6, r.CpuSeconds, n / r.CpuSeconds / 1e6,
              r.CpuSeconds * 1e9 / n, r.ParallelTime);
}

const char *Sequential = R"(PROGRAM SEQUENTIAL;
VAR A: ARRAY [1..100] OF INTEGER; I, J, S: INTEGER;
BEGIN
  S := 0;
  FOR I := 1 TO 100 DO A[I] := I;
  FOR J := 1 TO 30000 DO
    FOR I := 1 TO 100 DO
    BEGIN
      A[I] := (A[I] * 3 + J) MOD 1000;
      S := S + A[I] DIV 7 - I
    END;
  WRITELN(S)
END.
)";

const char *Forall64 = R"(PROGRAM FORALL64;
VAR R: ARRAY [1..64] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 64 DO
    VAR K, J, S: INTEGER;
    BEGIN
      S := I;
      FOR J := 1 TO 300 DO
        FOR K := 1 TO 1000 DO S := (S * 7 + K) MOD 10007;
      R[I] := S
    END;
  WRITELN(R[1], R[64])
END.
)";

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
        S := S + V MOD 13;
        IF I < 63 THEN C[I + 1] := V + 1
      END
    END;
  WRITELN('DONE')
END.
)";

std::string SplitWork(int processes) {
  // 4 500 000 loop iterations in all; few enough per process that the children of the largest
  // split end about as fast as the parent creates them, so that their base blocks fit the store.
  const std::string n = std::to_string(processes);
  return "PROGRAM SPLIT;\nVAR R: ARRAY [1..9000] OF INTEGER; I: INTEGER;\nBEGIN\n"
         "  FORALL I := 1 TO " +
         n +
         " DO\n"
         "    VAR K, S, N: INTEGER;\n"
         "    BEGIN\n"
         "      S := 0; N := 4500 * 1000 DIV " +
         n +
         ";\n"
         "      FOR K := 1 TO N DO S := S + K MOD 3;\n"
         "      R[I] := S\n"
         "    END;\n"
         "  WRITELN(R[1])\nEND.\n";
}

} // namespace

// With arguments, only the cases whose letters are given (a b c d); each case runs three times
// and the run with the least processor time is reported, since a shared machine's wall time
// varies.
int main(int argc, char **argv) {
  auto wanted = [&](char c) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] == c) return true;
    return false;
  };
  auto best = [](const std::string &program, bool congestion) {
    TResult r = Run(program, congestion);
    for (int k = 0; k < 2; ++k) {
      TResult again = Run(program, congestion);
      if (again.CpuSeconds < r.CpuSeconds) r = again;
    }
    return r;
  };
  if (wanted('a')) Report("(a) sequential", best(Sequential, false));
  if (wanted('b')) Report("(b) FORALL of 64, shared memory", best(Forall64, false));
  if (wanted('c')) Report("(c) pipeline, HYPERCUBE(6), congestion", best(Pipeline, true));
  if (wanted('d'))
    for (int n : {100, 1000, 9000}) {
      const std::string name = "(d) work split over " + std::to_string(n);
      Report(name.c_str(), best(SplitWork(n), false));
    }
  return 0;
}
