// Generated well-formed programs on the machine, under an instruction budget, with a random
// communication delay, congestion and variation. The bytes choose the options first, then the
// program; the program's READ input comes from the rest. A run that ends within the budget is
// run again without the stop rule, on the interpreter's fast paths (chains, superinstructions,
// idle rounds passed over, parked waiters, the short way of calls and returns): output, status,
// times, counts and the whole store (integer and real parts, tags, owners) must come out the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
  void WriteOutput(std::string_view text) override { Keep(text); }
  void WriteConsole(std::string_view text) override { Keep(text); }
  bool OutputToFile() override { return false; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &line) override { // the seed, asked for once
    if (SeedGiven) return false;
    SeedGiven = true;
    line = Seed;
    return true;
  }
  void CheckFetch(TMachine &m, TProcess &, int32_t) override {
    if (++Fetched >= Budget) {
      m.MachineStatus = StatusStopped;
      BudgetSpent = true;
    }
  }
  void Keep(std::string_view text) {
    Written += text.size();
    if (Text.size() < 65536) Text += text;
  }
  TProgramInput Input{[](std::string &line) {
    line = "17 -3 2.5 X";
    return true;
  }};
  std::string Seed;
  bool SeedGiven = false;
  long Fetched = 0;
  bool BudgetSpent = false;
  std::size_t Written = 0;
  std::string Text; // the first 64 KiB written
};

// What the fast paths must leave exactly as the plain cycle leaves it.
struct TOutcome {
  std::string Text;
  int Status;
  double Clock, SeqTime;
  uint64_t Instructions;
  std::vector<double> Processes; // time, busy time, Pc and Top of each
  std::vector<double> Processors;
  std::vector<int32_t> Cells;
  std::vector<uint8_t> Reals;      // the real tags as bytes (copied and compared as blocks)
  std::vector<uint64_t> RealParts; // the real parts, bit for bit
  std::vector<int32_t> Owners;
  bool operator==(const TOutcome &) const = default;
};

// Fills `o` in place: the two outcomes of every input reuse their blocks (the store is large).
void RecordOutcome(TOutcome &o, const TMachine &m, const TBudgetHost &host) {
  o.Text = host.Text;
  o.Status = m.MachineStatus;
  o.Clock = m.Clock;
  o.SeqTime = m.SeqTime;
  o.Instructions = m.InstructionCount;
  o.Processes.clear();
  for (int32_t i = 0; i < m.ProcessCount; ++i) {
    const TProcess &p = m.Processes[size_t(i)];
    o.Processes.insert(o.Processes.end(), {p.Time, p.ProcessBusy, double(p.Pc), double(p.Top)});
  }
  o.Processors.clear();
  for (const TProcessor &r : m.Processors)
    o.Processors.push_back(r.BusyTime);
  o.Cells.assign(m.Store, m.Store + StoreSize);
  const auto *tags = reinterpret_cast<const uint8_t *>(m.RealTag);
  o.Reals.assign(tags, tags + StoreSize);
  o.RealParts.resize(StoreSize);
  std::memcpy(o.RealParts.data(), m.RealStore, StoreSize * sizeof(double));
  o.Owners.assign(m.CellOwner, m.CellOwner + StoreSize);
}

// Names the first difference, for the crash report.
void ReportDifference(const TOutcome &plain, const TOutcome &fast) {
  if (plain.Text != fast.Text)
    std::fprintf(stderr, "output:\n%s\n-- against --\n%s\n", plain.Text.c_str(), fast.Text.c_str());
  std::fprintf(stderr, "status %d/%d clock %.17g/%.17g seq %.17g/%.17g instructions %llu/%llu\n",
               plain.Status, fast.Status, plain.Clock, fast.Clock, plain.SeqTime, fast.SeqTime,
               (unsigned long long)plain.Instructions, (unsigned long long)fast.Instructions);
  for (size_t i = 0; i < std::min(plain.Processes.size(), fast.Processes.size()); ++i)
    if (plain.Processes[i] != fast.Processes[i])
      std::fprintf(stderr, "process %zu field %zu: %.17g/%.17g\n", i / 4, i % 4, plain.Processes[i],
                   fast.Processes[i]);
  for (size_t a = 0; a < plain.Cells.size(); ++a)
    if (plain.Cells[a] != fast.Cells[a] || plain.Reals[a] != fast.Reals[a] ||
        plain.RealParts[a] != fast.RealParts[a] || plain.Owners[a] != fast.Owners[a]) {
      std::fprintf(stderr, "first differing cell %zu: %d/%d, owner %d/%d\n", a, plain.Cells[a],
                   fast.Cells[a], plain.Owners[a], fast.Owners[a]);
      break;
    }
}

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
  machine->ShortTurns = false; // every turn goes round: the reference for the short turns too
  machine->Limits = {};
  machine->RunInit();
  machine->Execute();
  // A program that ended (not one the budget stopped) gets the termination report.
  if (machine->MachineStatus != StatusStopped) machine->WriteTerminationReport();
  if (host.BudgetSpent) return 0;
  static TOutcome plain, fast;
  RecordOutcome(plain, *machine, host);

  // The same run on the fast paths, with a step limit far above the budget in case they do not
  // end it (the limit itself makes runs of simple instructions shorter).
  host = TBudgetHost(seedText);
  machine->WatchFetches = false;
  machine->ShortTurns = true;
  machine->Limits.MaxSteps = uint64_t(Budget) * 4;
  machine->RunInit();
  machine->Execute();
  if (machine->MachineStatus != StatusStopped) machine->WriteTerminationReport();
  RecordOutcome(fast, *machine, host);
  if (!(fast == plain)) {
    std::fprintf(
        stderr,
        "the fast paths change the run (DELAY %d, CONGESTION %s, VARIATION %s, seed %s) of\n%s\n",
        options.CommDelay, options.CongestionOn ? "ON" : "OFF", options.VariationOn ? "ON" : "OFF",
        seedText, program.c_str());
    ReportDifference(plain, fast);
    std::abort();
  }
  return 0;
}
