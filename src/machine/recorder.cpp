// The run recorder's storage: the start of a run, dropping the oldest events, snapshots.
#include "machine/recorder.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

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
  // IdentifierTop is bounded by the size of the table, so an index past the table is never read.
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

  // The program description is built before the lock is taken, so a reader waits only for the
  // reset itself.
  std::lock_guard<std::mutex> hold(Guard);
  Program = std::move(program);
  // The first old chunk is kept as the spare for reuse; all the other chunks are freed.
  if (!Chunks.empty()) Spare = std::move(Chunks.front());
  Chunks.clear();
  Tail = nullptr;
  // Setting Written to ChunkEvents with Tail null makes the first Record call NewChunk before it
  // writes.
  Written = ChunkEvents;
  Published = 0;
  FirstDropped = TailPublished = Count = 0;
  Dropped = 0;
  MessageIds.assign(MessageIds.size(), -1);
  NextMessage = 0;
  SequentialTime = ParallelTime = Clock = 0;
  ProcessorsUsed = 0;
  BusyTime.clear();
}

void TRunRecorder::TFree::operator()(TRunEvent *events) const {
  std::free(events);
}

TRunRecorder::TChunk TRunRecorder::AllocateChunk() {
  // aligned_alloc needs the size to be a multiple of the alignment. The static_assert holds only
  // when sizeof(TRunEvent) divides 2 MiB.
  constexpr size_t bytes = ChunkEvents * sizeof(TRunEvent), align = size_t(2) << 20;
  static_assert(bytes % align == 0);
  TChunk chunk(static_cast<TRunEvent *>(std::aligned_alloc(align, bytes)));
  if (!chunk) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
  madvise(chunk.get(), bytes, MADV_HUGEPAGE); // only advice: without huge pages all still works
#endif
  return chunk;
}

// The newest chunk is full (or there is none): what it holds goes to readers and a new one
// follows it.
void TRunRecorder::NewChunk() {
  // The old tail is published first, so its events are counted before Tail moves. Tail, Written
  // and Published belong to the machine's thread alone, so the allocation and the switch of Tail
  // happen outside the lock.
  Publish();
  TChunk chunk;
  {
    std::lock_guard<std::mutex> hold(Guard);
    chunk = std::move(Spare);
  }
  if (!chunk) chunk = AllocateChunk();
  Tail = chunk.get();
  Written = Published = 0;
  std::lock_guard<std::mutex> hold(Guard);
  Chunks.push_back(std::move(chunk));
  // TailPublished is reset under the lock because Snapshot uses it as the end of the last chunk,
  // which is now the new one.
  TailPublished = 0;
}

void TRunRecorder::Publish() {
  if (Written == Published || !Tail) return;
  std::lock_guard<std::mutex> hold(Guard);
  Count += Written - Published;
  TailPublished = Published = Written;
  // Count can exceed Limit by up to one batch before the drops bring it back down.
  while (Count > Limit)
    DropOldest();
}

// Drops the oldest quarter of the limit; a chunk left empty is freed (or kept as the spare).
void TRunRecorder::DropOldest() {
  // Example: with the default limit of 2,000,000, each drop removes 500,000 events. Each drop
  // removes at least 1 and never more than Count.
  const size_t n = std::min(std::max<size_t>(Limit / 4, 1), Count);
  FirstDropped += n;
  Count -= n;
  Dropped += n;
  // Only the first chunk can be freed, and only once all of its events are dropped. The last chunk
  // stays even when all of its events are dropped, because the machine still writes into it.
  while (Chunks.size() > 1 && FirstDropped >= ChunkEvents) {
    FirstDropped -= ChunkEvents;
    Spare = std::move(Chunks.front());
    Chunks.pop_front();
  }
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
  r.Events.reserve(Count);
  for (size_t i = 0; i < Chunks.size(); ++i) {
    // Only published events are copied: the first chunk from FirstDropped on, and the last chunk
    // up to TailPublished. With a single chunk, both bounds apply to it.
    const TRunEvent *first = Chunks[i].get() + (i == 0 ? FirstDropped : 0);
    const TRunEvent *last =
        Chunks[i].get() + (i + 1 == Chunks.size() ? TailPublished : ChunkEvents);
    r.Events.insert(r.Events.end(), first, last);
  }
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
  return Count;
}

bool TRunRecorder::Truncated() const {
  std::lock_guard<std::mutex> hold(Guard);
  return Dropped > 0;
}

} // namespace concurro
