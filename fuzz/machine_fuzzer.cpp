// Generated well-formed programs on the machine, under an instruction budget, with a random
// communication delay, congestion and variation. The bytes choose the options first, then the
// program; the program's READ input comes from the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_session.h"
#include "machine/machine.h"
#include "program_generator.h"

namespace {

using namespace concurro;

// Ends a run as at a breakpoint once it has fetched Budget instructions.
constexpr long Budget = 20000;

class TBudgetHost : public TMachineHost {
public:
  TBudgetHost() = default;
  explicit TBudgetHost(std::string seed) : Seed(std::move(seed)) {}
  void WriteOutput(std::string_view text) override { Written += text.size(); }
  void WriteConsole(std::string_view text) override { Written += text.size(); }
  bool OutputToFile() override { return false; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &line) override { // the seed, asked for once
    if (SeedGiven) return false;
    SeedGiven = true;
    line = Seed;
    return true;
  }
  void CheckFetch(TMachine &m, TProcess &, int32_t) override {
    if (++Fetched >= Budget) m.MachineStatus = StatusStopped;
  }
  TProgramInput Input{[](std::string &line) {
    line = "17 -3 2.5 X";
    return true;
  }};
  std::string Seed;
  bool SeedGiven = false;
  long Fetched = 0;
  std::size_t Written = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider bytes(data, size);
  TMachineOptions options;
  options.CommDelay = bytes.ConsumeIntegralInRange(0, 200);
  options.CongestionOn = bytes.ConsumeBool();
  options.VariationOn = bytes.ConsumeBool();
  const double seed = bytes.ConsumeFloatingPoint<double>();
  const std::string program = fuzzing::TProgramGenerator(bytes).Generate();

  static auto tables = std::make_unique<TCompilerTables>();
  *tables = TCompilerTables{};
  std::istringstream source(program);
  std::ostringstream errors;
  fuzzing::TFuzzConsole console({});
  TCompiler compiler(*tables, source, errors, console);
  try {
    compiler.CompileProgram();
  } catch (const TCompileAbort &) {
    return 0; // a table is full: the program is too big for the compiler, which said so
  }
  if (compiler.HasErrors()) {
    // The generator promises well-formed programs: an error is its fault or the compiler's.
    compiler.ListErrors();
    std::fprintf(stderr, "%s\n%s\n", program.c_str(), errors.str().c_str());
    std::abort();
  }
  char seedText[64];
  std::snprintf(seedText, sizeof seedText, "%.17g", seed);
  // One machine serves every run, as it serves every RUN of a session: its store is large, and
  // RunInit starts each run afresh.
  static TBudgetHost host;
  static TMachineOptions machineOptions;
  static auto machine = std::make_unique<TMachine>(*tables, host, machineOptions);
  host = TBudgetHost(seedText);
  machineOptions = options;
  machine->WatchFetches = true;
  machine->RunInit();
  machine->Execute();
  // A program that ended (not one the budget stopped) gets the termination report.
  if (machine->MachineStatus != StatusStopped) machine->WriteTerminationReport();
  return 0;
}
