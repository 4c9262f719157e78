// The run recorder: while a run goes on, the machine tells it every change of a process's
// state (created, running on its processor, ready, blocked, delayed, spinning, ended), every
// message (send, arrival, receipt) and every stop of the run, stamped with the simulated times
// the reports show. The timeline, the charts and the trace export read what it holds.
//
// The machine holds a pointer to a recorder and calls it only where a state changes, never per
// instruction, so a run without a recorder pays one pointer test per change. Memory is bounded:
// past Limit events the oldest quarter is dropped and Truncated() says so.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/tables.h"

namespace concurro {

enum class TRunEventKind : uint8_t {
  Create,  // Process created on Processor; A = its parent
  State,   // Process entered Status on Processor. Running: A = code address where it began,
           // B = procedure identifier (-1 the main program), C = the process the processor
           // ran before it (-1 none)
  Send,    // Process sent message B on channel A from Processor; C = destination processor
  Arrive,  // message B on channel A reaches processor Processor; Process = its sender
  Receive, // Process took message B from channel A on Processor
  Stop,    // the run stopped (ended, error, deadlock, break); A = the machine status
};

struct TRunEvent {
  double Time = 0;
  int32_t Process = 0;
  int32_t Processor = 0;
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = -1;
  TRunEventKind Kind = TRunEventKind::State;
  uint8_t Status = 0; // a TProcessStatus for State and Create
};

// What one run's recording says about the program: names of procedures and lines of code
// addresses, the processors of the machine.
struct TRunProgram {
  std::string ProgramName;
  std::vector<std::string> Procedures; // identifier names by index
  std::vector<int32_t> LineOfAddress;  // source line of each code address
  int32_t HighestProcessor = 0;
  bool Shared = true;
  int32_t LineOf(int32_t address) const {
    return address >= 0 && size_t(address) < LineOfAddress.size() ? LineOfAddress[size_t(address)]
                                                                  : 0;
  }
  std::string ProcedureOf(int32_t identifier) const {
    return identifier >= 0 && size_t(identifier) < Procedures.size() &&
                   !Procedures[size_t(identifier)].empty()
               ? Procedures[size_t(identifier)]
               : ProgramName;
  }
};

// A copy of what was recorded, for a reader on another thread.
struct TRunRecording {
  TRunProgram Program;
  std::vector<TRunEvent> Events; // in the order recorded
  bool Truncated = false;        // older events were dropped
  uint64_t Dropped = 0;          // how many
  double SequentialTime = 0;     // at the last stop
  double ParallelTime = 0;
  double Clock = 0; // the global clock, over which UTILIZATION divides
  int32_t ProcessorsUsed = 0;
  std::vector<double> BusyTime; // per processor, since the start of the run
};

class TRunRecorder {
public:
  static constexpr size_t DefaultLimit = 2'000'000;
  explicit TRunRecorder(size_t limit = DefaultLimit) : Limit(limit < 8 ? 8 : limit) {}

  // A new run of the program in `tables` begins: everything recorded before is forgotten.
  void Start(const TCompilerTables &tables, int32_t highestProcessor);

  // The machine's thread writes events straight into the newest chunk and hands them over to
  // readers every BatchSize events under the lock, so that a reader on another thread (the
  // window while a run goes on) costs the machine one lock per batch, not per event.
  void Record(const TRunEvent &e) {
    if (Written == ChunkEvents) NewChunk();
    Tail[Written++] = e;
    if (Written - Published >= BatchSize) Publish();
  }
  // Hands the events recorded so far over to readers; the machine calls it at every stop.
  void Publish();
  // The message ids by message cell, so that a receipt finds its send.
  int32_t NewMessage(int32_t cell) {
    if (cell >= 0 && size_t(cell) >= MessageIds.size()) MessageIds.resize(size_t(cell) + 1, -1);
    return cell >= 0 ? MessageIds[size_t(cell)] = NextMessage++ : -1;
  }
  int32_t MessageOf(int32_t cell) const {
    return cell >= 0 && size_t(cell) < MessageIds.size() ? MessageIds[size_t(cell)] : -1;
  }
  // The reports' figures at a stop.
  void SetTotals(double sequential, double parallel, double clock, int32_t used,
                 std::vector<double> busy);

  TRunRecording Snapshot() const;
  size_t Size() const;
  bool Truncated() const;

private:
  // Events are kept in chunks of a fixed size that are never moved: the machine writes behind
  // what readers may see, a full chunk is followed by a new one, and dropping the oldest frees
  // whole chunks. A chunk is 2 MiB, on Linux in huge pages where the system allows them, so
  // that a long recording costs few page faults.
  static constexpr size_t ChunkEvents = (size_t(2) << 20) / sizeof(TRunEvent);
  static constexpr size_t BatchSize = 4096;
  struct TFree {
    void operator()(TRunEvent *events) const;
  };
  using TChunk = std::unique_ptr<TRunEvent[], TFree>;
  static TChunk AllocateChunk();
  void NewChunk();
  void DropOldest();

  TRunEvent *Tail = nullptr;    // the newest chunk, written by the machine's thread
  size_t Written = ChunkEvents; // events written into it
  size_t Published = 0;         // of those, the ones readers may see

  size_t Limit;
  mutable std::mutex Guard;
  TRunProgram Program;
  std::deque<TChunk> Chunks; // oldest first; every chunk but the last is full
  TChunk Spare;              // a chunk emptied by dropping or by a new run, kept for reuse
  size_t FirstDropped = 0;   // the dropped events at the head of the first chunk
  size_t TailPublished = 0;  // the events of the last chunk readers may see
  size_t Count = 0;          // the events readers may see
  uint64_t Dropped = 0;
  std::vector<int32_t> MessageIds;
  int32_t NextMessage = 0;
  double SequentialTime = 0, ParallelTime = 0, Clock = 0;
  int32_t ProcessorsUsed = 0;
  std::vector<double> BusyTime;
};

} // namespace concurro
