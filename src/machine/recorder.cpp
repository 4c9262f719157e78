// The run recorder's storage: the start of a run, dropping the oldest events, snapshots.
#include "machine/recorder.h"

#include <algorithm>

namespace concurro {

void TRunRecorder::Start(const TCompilerTables &tables, int32_t highestProcessor) {
  TRunProgram program;
  auto trimmed = [](const TName &name) {
    std::string s = NameText(name);
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  };
  program.ProgramName = trimmed(tables.ProgramName);
  const int top = std::min(tables.IdentifierTop, int(tables.Identifiers.size()) - 1);
  program.Procedures.resize(size_t(std::max(top + 1, 0)));
  for (int i = 0; i <= top; ++i) {
    program.Procedures[size_t(i)] = trimmed(tables.Identifiers[size_t(i)].Name);
  }
  // The line of an address is the last line whose code begins at or before it.
  const int32_t codeCount = std::clamp(tables.CodeCount, 0, CodeCapacity);
  std::vector<int32_t> best(size_t(codeCount) + 1, 0);
  const int32_t last = std::clamp(tables.LineNumber, 0, LineCapacity);
  for (int32_t i = 1; i <= last; ++i) {
    const int32_t a = std::max(tables.LineCode[size_t(i)], 0);
    if (a <= codeCount) best[size_t(a)] = std::max(best[size_t(a)], i);
  }
  for (size_t a = 1; a < best.size(); ++a)
    best[a] = std::max(best[a], best[a - 1]);
  program.LineOfAddress = std::move(best);
  program.HighestProcessor = highestProcessor;
  program.Shared = tables.Topology == TopologyShared;

  Batch.clear();
  Batch.reserve(BatchSize);
  std::lock_guard<std::mutex> hold(Guard);
  Program = std::move(program);
  Events.clear();
  Dropped = 0;
  MessageIds.assign(MessageIds.size(), -1);
  NextMessage = 0;
  SequentialTime = ParallelTime = Clock = 0;
  ProcessorsUsed = 0;
  BusyTime.clear();
}

void TRunRecorder::Publish() {
  std::lock_guard<std::mutex> hold(Guard);
  for (const TRunEvent &e : Batch) {
    if (Events.size() >= Limit) DropOldest();
    Events.push_back(e);
  }
  Batch.clear();
}

void TRunRecorder::DropOldest() {
  const size_t n = std::max<size_t>(Limit / 4, 1);
  Events.erase(Events.begin(), Events.begin() + std::ptrdiff_t(std::min(n, Events.size())));
  Dropped += n;
}

void TRunRecorder::SetTotals(double sequential, double parallel, double clock, int32_t used,
                             std::vector<double> busy) {
  std::lock_guard<std::mutex> hold(Guard);
  Clock = clock;
  SequentialTime = sequential;
  ParallelTime = parallel;
  ProcessorsUsed = used;
  BusyTime = std::move(busy);
}

TRunRecording TRunRecorder::Snapshot() const {
  std::lock_guard<std::mutex> hold(Guard);
  TRunRecording r;
  r.Program = Program;
  r.Events = Events;
  r.Truncated = Dropped > 0;
  r.Dropped = Dropped;
  r.SequentialTime = SequentialTime;
  r.ParallelTime = ParallelTime;
  r.Clock = Clock;
  r.ProcessorsUsed = ProcessorsUsed;
  r.BusyTime = BusyTime;
  return r;
}

size_t TRunRecorder::Size() const {
  std::lock_guard<std::mutex> hold(Guard);
  return Events.size();
}

bool TRunRecorder::Truncated() const {
  std::lock_guard<std::mutex> hold(Guard);
  return Dropped > 0;
}

} // namespace concurro
