// The simulated parallel computer: the store with its heap, the processes and processors, the
// run-time channels with their message pool, the clocks, and the seam (TMachineHost) through
// which the machine writes output, reads the program's input and calls the debugger's stop
// rules. The interpreter, the scheduler, the channels and the termination report are member
// operations of TMachine, each group in a file of its own.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/block_cache.h"
#include "base/tables.h"
#include "machine/program_input.h"
#include "machine/recorder.h"

namespace concurro {

class TMachine;
struct TProcess;

// ---- capacities and constants -----------------------------------------------------------
constexpr int32_t RealMarker = 32766; // integer part shown for a cell holding a real
constexpr int ProcessLimit = 10000;   // process numbers 0..9999 in one run
constexpr int ProcessorCount = MaxProcessorNumber + 1; // processor table entries 0..512
constexpr int ChannelTableSize = 1000;                 // channel entries 1..1000
constexpr int OpenableChannels = 999;                  // entries 1..999 can be opened
constexpr int MessagePoolSize = 5000;                  // message cells 1..5000
constexpr int EvaluationStackSize = 30; // cells of every activation's evaluation stack
constexpr int BaseBlockSize = 30;       // cells of a process's base block
constexpr double TimeSlice = 50;        // busy units a processor gives one process
constexpr double ClockStep = 10;        // the global clock's step per scheduler round
constexpr int MaxOutputLines = 4000;
constexpr int MaxOutputColumn = 132;
constexpr int CallCost = 3; // units a Call costs beyond its fetch

// Run status (MachineStatus). Values above 1 other than Deadlock and Stopped are run-time errors.
enum TMachineStatus : int {
  StatusRunning = 0,
  StatusEnded = 1,
  StatusDivisionByZero = 2,
  StatusInvalidIndex = 3,
  StatusStackOverflow = 4,
  StatusTooMuchOutput = 5,
  StatusLineTooLong = 6,
  StatusReadPastEnd = 7,
  StatusDeadlock = 8,
  StatusInvalidCharacter = 9,
  StatusStorageOverflow = 10,
  StatusIllegalGroupSize = 11,
  StatusIllegalReference = 12,
  StatusSpinlockInMulticomputer = 13,
  StatusUndefinedCase = 14,
  StatusTooManyChannels = 15,
  StatusChannelOverflow = 16,
  StatusTooManyProcesses = 17,
  StatusInvalidProcessor = 18,
  StatusStopped = 19,
  StatusNonlocalReference = 20,
  StatusInvalidNumber = 21, // the text at a numeric READ is not a number
};

// The message of a run-time error status ("" for the statuses that are not errors).
std::string_view StatusMessage(int status);

enum TProcessStatus : uint8_t {
  ProcessReady = 0,
  ProcessRunning = 1,
  ProcessBlocked = 2,
  ProcessDelayed = 3,
  ProcessTerminated = 4,
  ProcessSpinning = 5,
};

enum TProcessorState : uint8_t {
  ProcessorNeverUsed = 0,
  ProcessorFree = 1,
  ProcessorReserved = 2,
  ProcessorHasProcesses = 3,
};

constexpr int NoProcess = -1;

// One process. Processes are numbered in creation order and live at their number in
// TMachine::Processes for the whole run, so a number is also a stable reference.
struct alignas(64) TProcess {
  // The first cache line holds what the scheduler's visit, a process's turn on its processor
  // and a takeover of the processor read and charge; the second its display. Records are
  // line-aligned, so that a turn touches these lines of a process and no more however many
  // processes are alive.
  double Time = 0;          // the process's own clock
  int64_t ParkedAt = 0;     // the round and position where it was parked
  int32_t Next = NoProcess; // next node of the circular process list
  int32_t Processor = 0;
  uint8_t Status = ProcessReady;
  bool InForall = false;        // executing a FORALL loop (not preempted by others)
  bool CountsSequential = true; // its charges count toward SeqTime
  bool GroupChild = false;      // repeating a procedure body over a FORALL group
  bool InForallJoin = false;    // blocked in ForallJoin until its last FORALL child ends
  // Parked (see TMachine::Park) and not visited by the scheduler's round since: its Time is
  // not yet what the rounds since have set.
  bool TimeStale = false;

  int32_t Top = 0;
  int32_t Base = 0;
  int32_t Pc = 0;
  int32_t StackLimit = 0;
  int32_t Number = 0;
  int32_t Parent = NoProcess;
  double ProcessBusy = 0;
  std::array<int32_t, DisplayCapacity> Display{}; // levels 1..15; -1 = no block

  // The third line: what finds its FORALL index copies, and when it wakes from a delay.
  double WakeTime = 0;    // when a delayed process becomes ready
  int32_t StackBase = 0;  // first cell of the 30-cell base block (0 for the main program)
  int32_t ParamCount = 0; // cells inherited from the parent's base block
  // The cell the last LoadForallIndex found for the address IndexAddress, while the owners of
  // the store are as they were then (TMachine::OwnerWrites still IndexOwnerWrites): the
  // search of the base block's owner tags need not be made again, nor their line read.
  uint64_t IndexOwnerWrites = 0; // 0: nothing found yet
  int32_t IndexAddress = 0;
  int32_t IndexCell = 0;
  int32_t ForallPosition = 0; // stack index of the FORALL control value
  int32_t ForallChildren = 0;
  int32_t HomeProcessor = -1;
  int32_t ForkChildren = 1; // 1 + FORK children still running
  int32_t JoinCredit = 0;   // ended FORK children not yet joined; -1 while waiting in JOIN
  double SpinStart = 0;     // Clock when it last began to spin in LOCK
  double ForallEndTime = 0;
  double ForkEndTime = 0;
  uint8_t ReceiveState = 0; // 0 none, 1 started, 2 waited for the channel's free time
  int32_t WaitChannel = 0;  // channel whose waiters list holds it, 0 = none
  int32_t NextWaiter = NoProcess;
  // Every display level above this one is -1 (it may be higher than needed, never lower), so
  // that a Call need not empty them again.
  int32_t DisplayInUse = DisplayCapacity - 1;
};

// The lines of a process record as the comments above lay them out.
static_assert(offsetof(TProcess, Display) == 64 && offsetof(TProcess, WakeTime) == 128 &&
              offsetof(TProcess, SpinStart) + sizeof(double) <= 192);

// One link-reservation interval of the congestion model, in slots.
struct TLinkRecord {
  int64_t Start = 0;
  int64_t End = 0;
};

struct alignas(64) TProcessor {
  // The first cache line holds what a process's turn and the scheduler read and charge.
  uint8_t State = ProcessorNeverUsed;
  // How many processes are parked until it can be taken over (in Parked, and any beyond in
  // TMachine::ParkedOn), kept here in the line the scheduler reads at every turn.
  int32_t ParkedCount = 0;
  int32_t Running = NoProcess;
  int32_t ProcessorLoad = 0;
  double BusyTime = 0;
  double BusySinceBreak = 0;
  double ProfileBusy = 0;
  double BusyAtDispatch = 0;
  // The time its running process had reached when it last left the processor (the largest
  // such time of the run): a process taking the processor starts no earlier.
  double ReachedTime = 0;
  double TimeFactor = 1.0;
  // The second line: the first processes parked on it, unordered (TMachine::ParkedOn holds
  // the rest), read when its holder has used its slice.
  static constexpr size_t ParkedInline = 10;
  std::array<int32_t, ParkedInline> Parked{};
  std::vector<TLinkRecord> Links; // in increasing time order
};
static_assert(offsetof(TProcessor, Parked) == 64 && sizeof(TProcessor) == 128);

struct TChannel {
  int32_t Head = 0; // first queued message cell; 0 = no message
  int32_t Tail = 0; // last queued message cell while Head > 0
  int32_t Count = 0;
  double FreeTime = 0;
  int32_t WaitHead = NoProcess; // waiting receivers, in order of arrival
  int32_t WaitTail = NoProcess;
};

struct THeapBlock {
  int32_t Start = 0;
  int32_t Size = 0;
};

// Settings of the simulated computer that the debugger's DELAY, CONGESTION and VARIATION
// commands change.
struct TMachineOptions {
  int32_t CommDelay = 10;
  bool CongestionOn = false;
  bool VariationOn = false;
  // Batch runs give the VARIATION seed in advance; RUN then asks nobody for it.
  bool SeedGiven = false;
  double Seed = 0;
};

// Limits of a batch run. Both are looked at when a process gives up its processor or ends a
// run of simple instructions (at least every few instructions, except inside one WRITE
// statement); one that is reached stops the run as Ctrl+C does and is remembered in
// LimitReached.
enum class TRunLimit { None, Steps, Timeout };
struct TRunLimits {
  uint64_t MaxSteps = 0;     // instructions since RUN; 0 = no limit
  double TimeoutSeconds = 0; // wall-clock seconds from RUN; 0 = no limit
};

// What the machine needs from whoever drives it (the debugger).
class TMachineHost {
public:
  virtual ~TMachineHost() = default;
  // Program output and the interpreter's messages: the output work file under OUTFILE, else
  // the console.
  virtual void WriteOutput(std::string_view text) = 0;
  // Always the console: the HALT line, the deadlock message, the seed prompt, line ends.
  virtual void WriteConsole(std::string_view text) = 0;
  // True while OUTFILE is in force.
  virtual bool OutputToFile() = 0;
  // The program's input: the console, or the input work file under INFILE.
  virtual TProgramInput &ProgramInput() = 0;
  // Called after a READ has taken a value: the work files not in use are opened afresh.
  virtual void ProgramInputRead() {}
  // One console line for the VARIATION seed; false at the end of input.
  virtual bool ReadConsoleLine(std::string &line) = 0;

  // The debugger's stop rules. CheckFetch is called for every fetched instruction while
  // TMachine::WatchFetches is set and may set MachineStatus to StatusStopped; TraceAccess for
  // every cell an instruction reads or writes while TMachine::WatchAccesses is set; OnStop
  // inside the stop report, after the "Process Number" line.
  virtual void CheckFetch(TMachine &, TProcess &, int32_t /*address*/) {}
  virtual void TraceAccess(TMachine &, int32_t /*address*/) {}
  virtual void OnStop(TMachine &, TProcess &, int32_t /*line*/) {}
};

// The cells of an activation of a block (a valid block number): its header and variables, then
// the evaluation stack.
inline int32_t ActivationSize(const TCompilerTables &tables, int32_t block) {
  return std::max(tables.Blocks[size_t(block)].VariableSize, int32_t(HeaderSize)) +
         EvaluationStackSize;
}

// An instruction as the interpreter's chained fast path reads it: aligned, with what the chain
// does with it (the opcode, NotChained, or a superinstruction that starts there) in front. For a
// MarkStack, BlockSize is the size of the block it opens (0 when its identifier names no block
// or the size does not fit: then the instruction finds out the long way).
struct TChainInstruction {
  uint8_t Chain = 0;
  uint8_t Op = 0;
  int16_t X = 0;
  int16_t Y = 0;
  int16_t BlockSize = 0;
};
static_assert(sizeof(TChainInstruction) == 8);

class TMachine {
public:
  TMachine(const TCompilerTables &tables, TMachineHost &host, const TMachineOptions &options);
  TMachine(const TMachine &) = delete;
  TMachine &operator=(const TMachine &) = delete;

  // ---- a run ---------------------------------------------------------------------------
  void RunInit();
  // Runs until MachineStatus is no longer 0; the caller sets it to 0 first.
  void Execute();
  void WriteTerminationReport();
  // Asks a running Execute to stop as at a breakpoint; safe from a signal handler or another
  // thread.
  void RequestStop() { StopRequested.store(true, std::memory_order_relaxed); }

  // Batch runs: the limits of every run, the one that stopped the last run, and where the
  // program's own output (its WRITE text, without the reports) is copied; none by default.
  TRunLimits Limits;
  TRunLimit LimitReached = TRunLimit::None;
  std::string *ProgramTextCopy = nullptr;

  // ---- store and heap (store.cpp) --------------------------------------------------------
  int32_t AllocateCells(int32_t n); // -1 and status 10 when no block is large enough
  void ReleaseCells(int32_t start, int32_t n);
  // The heap's usual cases, calls and returns in order, for AllocateCells and ReleaseCells and
  // the loop's short way of MarkStack and the returns. Take n >= 0 cells from the first free
  // block when it is larger: their start, else -1 with nothing changed.
  int32_t TakeFromFirstFree(int32_t n) {
    if (HeapFreeList.empty() || HeapFreeList.front().Size <= n) return -1;
    THeapBlock &b = HeapFreeList.front();
    const int32_t start = b.Start;
    b.Start += n;
    b.Size -= n;
    return start;
  }
  // Give back a block of the heap that lies just below the last free block (the heap's free
  // end) with no free block below it; false with nothing changed otherwise.
  bool GiveBackAtFreeEnd(int32_t start, int32_t n) {
    const size_t count = HeapFreeList.size();
    if (count == 0 || n <= 0 || start < HeapStart || start > StoreSize - n) return false;
    THeapBlock *const blocks = HeapFreeList.data();
    if (blocks[count - 1].Start != start + n ||
        (count > 1 && blocks[count - 2].Start + blocks[count - 2].Size >= start))
      return false;
    blocks[count - 1].Start = start;
    blocks[count - 1].Size += n;
    return true;
  }
  int32_t LineOfCode(int32_t address) const;
  static bool InStore(int64_t address) { return address >= 0 && address < StoreSize; }
  // In a multicomputer a process may touch only cells of its own processor, of its home
  // processor, or of no processor (-1); the access itself still happens.
  void CheckLocal(const TProcess &p, int32_t address) {
    const int32_t owner = CellOwner[size_t(address)];
    if (owner != p.Processor && owner != p.HomeProcessor && owner != -1)
      MachineStatus = StatusNonlocalReference;
  }
  void Trace(int32_t address) {
    if (WatchAccesses) Host.TraceAccess(*this, address);
  }
  // The procedure a process is in, skipping compiler-made procedures; ProgramName for the
  // main program's block.
  TName ProcedureName(const TProcess &p) const;
  // The identifier of that procedure; -1 for the main program.
  int32_t ProcedureIdentifier(const TProcess &p) const;
  bool IsShared() const { return Tables.Topology == TopologyShared; }
  // Processors 0..HighestProcessor exist in this run (never beyond the processor table).
  int32_t HighestProcessor() const { return Highest; }

  // ---- time and scheduling (scheduler.cpp) -----------------------------------------------
  // Accounts `units` instruction units, scaled by the processor's speed, to a process.
  void Charge(TProcess &p, double units) {
    TProcessor &r = Processors[size_t(p.Processor)];
    const double x = units * r.TimeFactor;
    p.Time += x;
    p.ProcessBusy += x;
    r.BusyTime += x;
    r.BusySinceBreak += x;
    r.ProfileBusy += x;
    if (p.CountsSequential) SeqTime += x;
  }
  // One turn of the scheduler. Most turns choose the process the round comes to next, running
  // and behind the clock: that one is chosen here as the round would choose it, and the round
  // (GoRound) goes on only otherwise.
  void SelectNextProcess() {
    // Parked processes come back only on the processor of the process that ran last (or the
    // one it has moved to).
    if (ParkedCount > 0) {
      if (MayWakeParked(Processors[size_t(DispatchedProcessor)])) WakeParked(DispatchedProcessor);
      if (Moved) [[unlikely]]
        WakeAfterMove();
    }
    int32_t node;
    if (ParkedCount == 0) {
      node = Processes[size_t(SchedulerPosition)].Next;
      if (node == ProcessListHead) node = -1; // the round passes over the head
    } else {
      node = NextInRound(SchedulerPosition + 1);
    }
    if (node >= 0 && ShortTurns) {
      TProcess &p = Processes[size_t(node)];
      // One branch for the three tests: which way it goes follows no pattern once processes
      // are parked.
      if ((p.Status == ProcessRunning) & !p.TimeStale & (p.Time < Clock)) {
        if (node > VisitedUpTo) VisitedUpTo = node;
        CurrentProcess = node;
        SchedulerPosition = node;
        DispatchedProcessor = p.Processor;
        return;
      }
      // The next most common: a ready process takes its processor over.
      if (p.Status == ProcessReady && TakeOverAt(p)) return;
    }
    GoRound();
  }
  void WakeAfterMove();
  void GoRound();
  // The round's visit to a ready process when it takes its processor over from a holder that
  // has used its slice: done, and the process chosen; false with nothing changed otherwise.
  bool TakeOverAt(TProcess &p);
  // Whether r's holder has been busy for a time slice since it was given r.
  static bool SliceUsed(const TProcessor &r) { return r.BusyAtDispatch + TimeSlice <= r.BusyTime; }
  // Whether p may take r over from its holder now. A spinning holder gains no busy time, so it
  // gives way once it has spun for a time slice of the clock; otherwise a lock holder on its
  // processor could never run.
  bool MayTakeOver(const TProcess &p, const TProcessor &r, const TProcess &holder) const {
    const bool busyUsed = SliceUsed(r);
    const bool spinning = Spun && holder.Status == ProcessSpinning;
    const bool sliceUsed = busyUsed || (spinning && holder.SpinStart + TimeSlice <= Clock);
    return sliceUsed && !(holder.InForall && !p.InForall);
  }
  void TakeOver(TProcess &p, TProcessor &r, TProcess &holder);
  int64_t IdleRoundsAhead() const;
  // Brings every parked process back into the round, its clock set as the rounds it missed
  // would have set it.
  void UnparkAll();
  bool SpinLockFree(const TProcess &p) const;

  // ---- channels (channels.cpp): the send and receive instructions' work --------------------
  // Send s[t] (real(s[t]) for SendFloat) on the channel variable at s[t-1]; pops both.
  void Send(TProcess &p, int32_t cells, bool floatValue);
  // Receive from the channel variable at `address`: push the value, or replace the top.
  void Receive(TProcess &p, int32_t address, bool replaceTop);
  bool ChannelReady(TProcess &p, int32_t address);

  // ---- communication (topology.cpp) --------------------------------------------------------
  // The delay of a transfer of `cells` cells; status 18 for a processor outside the machine.
  int32_t CommunicationDelay(int32_t from, int32_t to, int32_t cells);
  int32_t Distance(int32_t a, int32_t b) const;

  const TCompilerTables &Tables;
  TMachineHost &Host;
  const TMachineOptions &Options; // the debugger's settings

  // The store: integer parts, real parts, real tags and owners of cells 0..99999 (Store[a],
  // RealStore[a], RealTag[a], CellOwner[a]). A cell holds a real exactly when its tag is set:
  // only the instructions that make a real set it (a real literal, a conversion, real
  // arithmetic, READ of a real, a real standard function, a copy of a real cell), and its integer
  // part then reads RealMarker. Any integer, 32766 included, is stored with the tag clear.
  // Spare cells lie on either side of the arrays, so that even a stack pointer misplaced
  // through a damaged activation record (a write through a stale pointer) reads and writes
  // only the machine's own memory.
  static constexpr int GuardCells = 64;
  TZeroedArray<int32_t> GuardedStore;
  TZeroedArray<double> GuardedReals;
  TZeroedArray<bool> GuardedTags;
  TZeroedArray<int32_t> GuardedOwners;
  int32_t *const Store;
  double *const RealStore;
  bool *const RealTag;
  int32_t *const CellOwner;
  bool IsReal(int32_t a) const { return RealTag[a] != 0; }
  void SetInteger(int32_t a, int32_t v) {
    Store[a] = v;
    RealTag[a] = 0;
  }
  void SetReal(int32_t a, double v) {
    Store[a] = RealMarker;
    RealStore[a] = v;
    RealTag[a] = 1;
  }
  void CopyCell(int32_t to, int32_t from) {
    Store[to] = Store[from];
    RealStore[to] = RealStore[from];
    RealTag[to] = RealTag[from];
  }
  int32_t HeapStart = 0;
  std::vector<THeapBlock> HeapFreeList; // free blocks in increasing address order

  // Processes: record n is process number n (records are reused by the next run, never moved);
  // the live ones form a circular list.
  TMachineTable<TProcess> Processes;
  int32_t ProcessCount = 0; // number given to the next process
  int32_t ProcessListHead = 0;
  int32_t ProcessListTail = 0;
  int32_t ProcessListLength = 0;
  int32_t SchedulerPosition = 0;
  int32_t CurrentProcess = 0;

  // The processor table: the entries of processors 0..Processors.size()-1, which this run or
  // an earlier one of this machine has reached; every run resets them. The others are made, in
  // number order, when a run first reaches one of them (places a process on it, chooses among
  // all, routes a message through it), so that a run on a few processors touches a few
  // entries. Room for every processor is reserved, so that entries never move.
  TMachineTable<TProcessor> Processors;
  int32_t ProcessorsUsed = 0;
  // For ChooseProcessor: how many processors are free, and a processor number below which
  // every processor has been used.
  int32_t FreeProcessors = 0;
  int32_t NeverUsedFrom = 0;
  // The entry of processor i (0..ProcessorCount-1), made with those below it if need be.
  TProcessor &Processor(int32_t i) {
    if (size_t(i) >= Processors.size()) AddProcessors(i);
    return Processors[size_t(i)];
  }
  // The entry of processor i to be read: an empty one for a processor not reached yet.
  const TProcessor &ProcessorRecord(int32_t i) const {
    static const TProcessor empty;
    return size_t(i) < Processors.size() ? Processors[size_t(i)] : empty;
  }

  // The channel table, index 0 unused. Channels are never closed during a run and a new one
  // takes the lowest free entry, so entries 1..ChannelsOpen are the open ones and the others
  // are free; an entry is written when it is opened.
  TZeroedArray<TChannel> Channels;
  int32_t ChannelsOpen = 0;
  int32_t FreshMessage = 1; // see MessageFreeHead
  bool ChannelIsOpen(int32_t number) const { return number >= 1 && number <= ChannelsOpen; }
  TZeroedArray<double> MessageTime;
  TZeroedArray<int32_t> MessageValue;
  TZeroedArray<double> MessageReal;
  TZeroedArray<uint8_t> MessageIsReal; // the message carries a real (MessageReal)
  TZeroedArray<int32_t> MessageNext;
  // The free message cells: the list from MessageFreeHead (cells given back, the last given
  // back first), then cells FreshMessage..MessagePoolSize, never used in this run, in order.
  int32_t MessageFreeHead = 0;

  int MachineStatus = StatusEnded;
  bool Deadlocked = false; // the scheduler reported a deadlock; the debugger clears it
  bool ProgramStarted = false;
  bool NoSwitch = false;
  bool UniformSpeed = true; // every processor at speed 1 (no VARIATION in this run)
  double Clock = 0;
  double SeqTime = 0;
  uint64_t InstructionCount = 0; // instructions executed since RUN, for benchmarks
  // Counts the writes of owners into the store (a block opened, SetOwner, a process created...):
  // a process's LoadForallIndex keeps what it found while the count stays the same.
  uint64_t OwnerWrites = 1;
  int32_t OutputLineCount = 0;
  int64_t OutputColumn = 0;
  std::array<int32_t, 5> DefaultWidth = {0, 20, 10, 10, 1}; // real, integer, boolean, char

  // Switched on by the debugger while a stop rule needs to see every fetch or every access.
  bool WatchFetches = false;
  bool WatchAccesses = false;

  // The scheduler passes over rounds in which no process can be chosen (every one delayed or
  // ahead of the clock) at once. Off, it goes round each of them: the reference the shortcut is
  // checked against. RoundsPassedOver counts the rounds it saved since RunInit.
  bool SkipIdleRounds = true;
  int64_t RoundsPassedOver = 0;

  // A ready process that waits for a processor another process holds, with that holder's time
  // slice not yet used, leaves the scheduler's round (it is parked) until its processor is
  // freed, its slice used or its holder spins; its clock, which each round would set, is set
  // when it comes back or the run stops. Off, every such process is visited in every round: the
  // reference the shortcut is checked against. Never while a stop rule watches the run.
  // ProcessesParked counts the times a process was parked since RunInit.
  bool ParkWaiters = true;
  int64_t ProcessesParked = 0;
  // Most turns are chosen without going round: the next process in the round is running and
  // behind the clock, or ready to take its processor over. Off, every turn goes round: the
  // reference those short ways are checked against.
  bool ShortTurns = true;
  // Rounds run ahead in windows. At the end of a round in which every process either runs alone
  // on its processor in a block of cells of its own, or waits for an event (blocked, or delayed
  // beyond the window), the next rounds may run one process after the other, each through all
  // of them at once: a window. Each instruction of a window must be a plain one of the chain
  // and address only cells of the process's own block (and read its copies of FORALL indices),
  // so no process can see what another did in the window and the run comes out as round by
  // round. Any other instruction, a cell outside the block, a check that fails or a stop request
  // undoes the whole window, whose rounds then go round one by one. Never while a stop rule
  // watches the run; only on a shared-memory machine with every processor at speed 1. Off,
  // every round is gone round: the reference the windows are checked against. WindowsRun and
  // WindowsUndone count the windows kept and undone since RunInit.
  bool RunAhead = true;
  int64_t WindowsRun = 0;
  int64_t WindowsUndone = 0;

  // Set while something (the timeline, a trace file) wants the run recorded; the machine
  // reports each change of a process's state to it.
  TRunRecorder *Recorder = nullptr;

private:
  // recorder hooks (scheduler.cpp); called only while Recorder is set
  void RecordState(const TProcess &p, int32_t processor, uint8_t status);
  void RecordStop();
  // activation.cpp: MarkStack, Call and the returns, on the process record
  void MarkStack(TProcess &p, int32_t identifier);
  void Call(TProcess &p, int32_t cells);
  void Return(TProcess &p, Op op);
  // Their usual case, the short way: the same effect, or false with nothing changed when the
  // instruction needs the function above (a check that fails, a block that is not at the
  // heap's free end). MarkStack is given the size of the block it opens (0: unknown).
  bool QuickMarkStack(TProcess &p, int32_t identifier, int32_t size);
  bool QuickCall(TProcess &p, int32_t cells);
  bool QuickReturn(TProcess &p, Op op);
  // interpreter.cpp
  // What the chained fast path dispatches on, one entry per instruction and one more: the
  // instruction's opcode, or a superinstruction that runs it and the next ones (see Execute).
  std::vector<TChainInstruction> ChainCode;
  void StandardFunction(TProcess &p, int32_t function);
  void Read(TProcess &p, int32_t kind);
  void WriteValue(TProcess &p, bool withWidth, int32_t kind);
  void CopyBlock(TProcess &p, int32_t cells, int32_t remote);
  void WriteStopReport(TProcess &p);
  void WriteProgramText(std::string_view text);
  // scheduler.cpp
  void GiveUpProcessor(TProcess &p);
  void LeaveProcessor(TProcessor &r, const TProcess &p);
  void TakeProcessor(TProcessor &r, TProcess &p);
  void CreateProcess(TProcess &parent, bool forall, int32_t y);
  void ForkMigrate(TProcess &c, int32_t cells);
  void EndChild(TProcess &c, bool forall);
  void Halt(TProcess &p);
  void Join(TProcess &p);
  void ForallJoin(TProcess &p);
  void Delay(TProcess &p, int32_t d);
  void Lock(TProcess &p);
  void ChooseProcessor(TProcess &p);
  void WakeDelayedOrReady(TProcess &p, double wakeTime);
  void ReportDeadlock();
  double VariationRandom();
  // The parked processes (scheduler.cpp)
  // The first process of the round at a position from `from` on; -1 when none.
  int32_t NextInRound(int32_t from) const {
    size_t w = size_t(from) >> 6;
    uint64_t bits = InRound[w] & (~uint64_t(0) << (from & 63));
    while (bits == 0) // the mark at ProcessLimit ends the search
      bits = InRound[++w];
    const int32_t n = int32_t(w * 64 + size_t(std::countr_zero(bits)));
    return n < ProcessCount ? n : -1;
  }
  int32_t ListedBefore(int32_t number) const;
  void Park(TProcess &p, TProcessor &r, int32_t position);
  double ParkedTime(const TProcess &p) const;
  void CatchUp(TProcess &p) {
    if (p.TimeStale) CatchUpStale(p);
  }
  void CatchUpStale(TProcess &p);
  void UnparkAt(TProcessor &r, size_t k);
  void UnparkAllOn(int32_t processor);
  void WakeParked(int32_t processor);
  // Whether WakeParked(r) can bring anything back: a process is parked on r, and r is free, its
  // holder's slice is used, or some process has spun in this run.
  bool MayWakeParked(const TProcessor &r) const {
    return (r.ParkedCount > 0) & ((r.Running == NoProcess) | Spun | SliceUsed(r));
  }
  // store.cpp: makes the entries of processors up to i (see Processors)
  void AddProcessors(int32_t i);
  // channels.cpp
  int32_t OpenChannel();
  int32_t ChannelOf(TProcess &p, int32_t address, bool open); // 0 when none or on error
  void AddWaiter(TChannel &c, int32_t channel, TProcess &p);
  void RemoveFirstWaiter(TChannel &c);
  // topology.cpp
  void ReserveRoute(int32_t from, int32_t to, int64_t &cur, int64_t oldest);
  void ReserveSlot(TProcessor &v, int64_t &cur, int64_t oldest);

  // The run-ahead windows (scheduler.cpp, the parts in interpreter.cpp). Each running process
  // of the window in list order, with the cells [Lo, Hi] of its block and, once it has begun its
  // part, the values its part may change.
  struct TWindowEntry {
    int32_t Number = 0;
    int32_t Lo = 0, Hi = 0;
    int64_t Count = 0; // the instructions of its part
    // Pc, Top, Time and ProcessBusy of its process, BusyTime, BusySinceBreak and ProfileBusy of
    // its processor when its part began (PartState in scheduler.cpp).
    std::tuple<int32_t, int32_t, double, double, double, double, double> State;
    size_t Saved = 0; // where its cells' old contents begin in the Window* stores
  };
  std::vector<TWindowEntry> Window;
  std::vector<std::pair<int32_t, int32_t>> WindowBlocks; // OpenWindow's, kept for their room
  std::vector<int32_t> WindowCells;
  std::vector<double> WindowReals;
  std::vector<uint8_t> WindowTags;
  double WindowClock = 0;   // the clock when the window opened
  double WindowSeqTime = 0; // SeqTime then
  // Opens a window of `rounds` rounds if the run is at such a round's end and the window runs
  // fewer than `room` instructions: the clock is set to the window's last round; false with
  // nothing changed otherwise.
  bool OpenWindow(int64_t rounds, uint64_t room);
  // Opens a window and runs it: kept, with the instructions it ran, or undone.
  enum class TWindowResult { NotOpened, Undone, Kept };
  TWindowResult RunWindow(int64_t rounds, uint64_t room, uint64_t &instructions);
  // One process's part: `count` instructions in the block [lo, hi]; false when it cannot.
  bool RunWindowPart(TProcess &q, int32_t lo, int32_t hi, int64_t count);
  // Keeps what the k-th process's part of the window may change, before it runs.
  void BeginWindowPart(size_t k);
  // Keeps the window: the waiting processes' clocks and the round's position as the last round
  // leaves them.
  void CloseWindow(int64_t rounds);
  // Undoes the parts of the first `begun` processes: everything is as when the window opened.
  void UndoWindow(size_t begun);

  // interpreter.cpp: the limits' test at a process switch, and the abandoned console READ
  void CheckLimits(uint64_t executed);
  bool AbandonRead(TProcess &p);

  // Process numbers as bit sets: those in the process list, and those the scheduler's round
  // visits (the list without the parked ones). The list runs in number order from the main
  // program's process 0, so a position in the round is a process number.
  static constexpr size_t ProcessWords = (ProcessLimit + 63) / 64;
  std::array<uint64_t, ProcessWords> Listed{};
  // InRound also has a mark at ProcessLimit, above every process number.
  std::array<uint64_t, ProcessLimit / 64 + 1> InRound{};
  // The processes parked on each processor beyond its first TProcessor::ParkedInline; one
  // list for each entry of the table.
  std::vector<std::vector<int32_t>> ParkedOn;
  std::vector<int32_t> &ParkedList(const TProcessor &r) {
    return ParkedOn[size_t(&r - Processors.data())];
  }
  // The k-th process parked on r, k < r.ParkedCount.
  int32_t &ParkedEntry(TProcessor &r, size_t k) {
    return k < TProcessor::ParkedInline ? r.Parked[k] : ParkedList(r)[k - TProcessor::ParkedInline];
  }
  int32_t ParkedCount = 0; // processes out of the round
  int32_t StaleCount = 0;  // processes whose Time is stale
  bool Parking = false;    // ParkWaiters in force for this Execute
  // The rounds: their count (a pass over the head begins one), the clock of the round before
  // the current one, and the highest position visited in the current round; a parked
  // process's clock follows from these.
  int64_t Round = 0;
  double PreviousRoundClock = 0;
  int32_t VisitedUpTo = 0;
  int32_t DispatchedProcessor = 0; // the processor the current process was given
  bool Moved = false;              // the current process has moved to another processor in its turn
  bool Spun = false;               // a process has spun on a lock in this run (else none spins now)
  void ListProcess(int32_t number) {
    Listed[size_t(number) >> 6] |= uint64_t(1) << (number & 63);
    InRound[size_t(number) >> 6] |= uint64_t(1) << (number & 63);
  }

  std::atomic<bool> StopRequested{false};
  std::chrono::steady_clock::time_point RunStart;
  uint32_t SwitchesSinceClockRead = 0;
  int32_t Highest = -1;
  double RandomState = 0;
};

} // namespace concurro
