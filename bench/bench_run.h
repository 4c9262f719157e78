// What the benchmarks share: compile a program and run it on the machine in this process,
// measuring the run alone, and compare two runs' simulated results.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include "compiler/compiler.h"
#include "machine/machine.h"
#include "machine/recorder.h"

namespace concurro::bench {

class TSilentConsole : public TConsole {
public:
  bool ReadLine(std::string &) override { return false; }
  void Write(std::string_view text) override { Text += text; }
  void SetTitle(std::string_view) override {}
  std::string Text;
};

// Collects the program's output. With every fetch watched (a stop rule armed that never stops)
// the machine runs its plain cycle: the reference the fast paths are checked against.
class TBenchHost : public TMachineHost {
public:
  std::string Output;
  TProgramInput Input;
  void WriteOutput(std::string_view text) override { Output += text; }
  void WriteConsole(std::string_view) override {}
  bool OutputToFile() override { return false; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &) override { return false; }
  void CheckFetch(TMachine &, TProcess &, int32_t) override {}
};

inline double ThreadSeconds() {
#if defined(__EMSCRIPTEN__)
  // WebAssembly has no processor-time clock. Under Node the process's processor time stands in
  // for the thread's (its other threads are idle while the machine runs: the figure can only come
  // out larger); in a browser the page may give the thread's (bench/web_bench.mjs does), else
  // the figure is the wall time.
  return EM_ASM_DOUBLE({
    if (typeof process != 'undefined' && process.cpuUsage) {
      const u = process.cpuUsage();
      return (u.user + u.system) / 1e6;
    }
    if (typeof concurroCpuSeconds == 'function') return concurroCpuSeconds();
    return performance.now() / 1e3;
  });
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
}

// The simulated results of a run: everything a fast path must leave exactly as the plain cycle
// has it.
struct TSimulated {
  std::string Output;
  int Status = 0;
  uint64_t Instructions = 0;
  double Clock = 0;
  double SeqTime = 0;
  int32_t Processes = 0;
  std::vector<double> ProcessTimes; // Time and ProcessBusy of every process, in number order
  std::vector<double> BusyTimes;    // BusyTime of every processor

  bool operator==(const TSimulated &) const = default;
};

struct TResult {
  double Seconds = 0;      // wall time
  double CpuSeconds = 0;   // processor time of the running thread
  double FirstSeconds = 0; // processor time of the first of the runs Best made
  TSimulated Simulated;
  double ParallelTime() const {
    return Simulated.ProcessTimes.empty() ? 0 : Simulated.ProcessTimes[0];
  }
};

inline std::unique_ptr<TCompilerTables> Compile(const std::string &program) {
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
  return tables;
}

// With CONCURRO_BENCH_RECORD=1 in the environment every run is recorded for the timeline, so
// that the figures show what recording costs.
inline TResult Run(const std::string &program, bool congestion, bool plainCycle = false) {
  auto tables = Compile(program);
  TBenchHost host;
  TMachineOptions options;
  options.CongestionOn = congestion;
  TMachine machine(*tables, host, options);
  TRunRecorder recorder;
  const char *record = std::getenv("CONCURRO_BENCH_RECORD");
  if (record && std::string(record) == "1") machine.Recorder = &recorder;
  machine.RunInit();
  machine.WatchFetches = plainCycle;
  machine.SkipIdleRounds = !plainCycle;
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
  TSimulated &s = r.Simulated;
  s.Output = host.Output;
  s.Status = machine.MachineStatus;
  s.Instructions = machine.InstructionCount;
  s.Clock = machine.Clock;
  s.SeqTime = machine.SeqTime;
  s.Processes = machine.ProcessCount;
  for (int32_t i = 0; i < machine.ProcessCount; ++i) {
    s.ProcessTimes.push_back(machine.Processes[size_t(i)].Time);
    s.ProcessTimes.push_back(machine.Processes[size_t(i)].ProcessBusy);
  }
  for (const TProcessor &p : machine.Processors)
    s.BusyTimes.push_back(p.BusyTime);
  return r;
}

// The run with the least processor time of `runs`, since a shared machine's wall time varies.
// The first run's processor time is kept apart: a WebAssembly engine may run it in code compiled
// for a quick start, before its optimizing compiler has finished.
inline TResult Best(const std::string &program, bool congestion, int runs = 3) {
  TResult r = Run(program, congestion);
  const double first = r.CpuSeconds;
  for (int k = 1; k < runs; ++k) {
    TResult again = Run(program, congestion);
    if (again.CpuSeconds < r.CpuSeconds) r = again;
  }
  r.FirstSeconds = first;
  return r;
}

// Ends the benchmark when a workload printed something else than it must.
inline void ExpectOutput(const char *name, const std::string &output, const std::string &expected) {
  if (output == expected) return;
  std::cerr << name << ": wrong output\n  expected: " << expected << "  printed:  " << output;
  std::exit(1);
}

// Ends the benchmark when the run's simulated results differ from the plain cycle's.
inline void ExpectPlainCycle(const char *name, const std::string &program, bool congestion,
                             const TResult &r) {
  const TResult plain = Run(program, congestion, true);
  if (plain.Simulated == r.Simulated) return;
  std::cerr << name << ": the simulated results differ from the plain cycle's\n";
  std::exit(1);
}

} // namespace concurro::bench
