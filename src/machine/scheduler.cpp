// Scheduling and simulated time: charging, the scheduler's round over the process list,
// process creation and ending (FORK, FORALL, JOIN, Halt), ForkMigrate, ChooseProcessor,
// DURATION and spinlocks.
#include <algorithm>
#include <bit>
#include <cmath>

#include "machine/machine.h"

namespace concurro {

// A processor does one unit of work per unit of time: it remembers how far its running
// process had got when that process left it, and a process that takes it over starts there.
void TMachine::LeaveProcessor(TProcessor &r, const TProcess &p) {
  r.ReachedTime = std::max(r.ReachedTime, p.Time);
}

void TMachine::TakeProcessor(TProcessor &r, TProcess &p) {
  if (p.Time < r.ReachedTime) p.Time = r.ReachedTime;
}

void TMachine::GiveUpProcessor(TProcess &p) {
  TProcessor &r = Processors[size_t(p.Processor)];
  if (r.Running == p.Number) {
    LeaveProcessor(r, p);
    r.Running = NoProcess;
  }
}

void TMachine::WakeDelayedOrReady(TProcess &p, double wakeTime) {
  if (wakeTime > p.Time) {
    p.Status = ProcessDelayed;
    p.WakeTime = wakeTime;
  } else {
    p.Status = ProcessReady;
  }
}

// ---- recording ---------------------------------------------------------------------------

void TMachine::RecordState(const TProcess &p, int32_t processor, uint8_t status) {
  TRunEvent e{p.Time, p.Number, processor, 0, 0, -1, TRunEventKind::State, status};
  if (status == ProcessRunning) {
    e.A = p.Pc;
    e.B = ProcedureIdentifier(p);
  }
  Recorder->Record(e);
}

void TMachine::RecordStop() {
  const TProcess &p = Processes[size_t(CurrentProcess)];
  Recorder->Record({p.Time, p.Number, p.Processor, MachineStatus, 0, -1, TRunEventKind::Stop, 0});
  std::vector<double> busy;
  for (int32_t i = 0; i <= Highest; ++i)
    busy.push_back(ProcessorRecord(i).BusyTime);
  Recorder->SetTotals(SeqTime, Processes[0].Time, Clock, ProcessorsUsed, std::move(busy));
  Recorder->Publish();
}

void TMachine::ReportDeadlock() {
  Host.WriteConsole("    DEADLOCK:  All Processes are Blocked\n");
  Host.WriteConsole("For Further Information Type STATUS Command\n");
  MachineStatus = StatusDeadlock;
  Deadlocked = true;
}

// A spinning process's lock (its address on top of its stack) is free, or the address is not
// one: either way the process may run again.
bool TMachine::SpinLockFree(const TProcess &p) const {
  const int32_t a = p.Top >= 0 && p.Top < StoreSize ? Store[size_t(p.Top)] : -1;
  return a < 0 || a >= StoreSize || Store[size_t(a)] == 0;
}

// How many of the rounds that follow the clock's position are sure to be idle like the one
// just ended: in an idle round no process is chosen and none changes state, and the only effect
// of a round is the clock's step and the waiting processes' clocks set to it. Each process waits
// for the clock to pass a time of its own (a delayed process its wake time, a process ahead of
// the clock its own time, a process waiting for a spinning holder's slice the end of that slice);
// the rounds before the earliest of these times stay idle. One round less is counted, so that
// rounding can never make a round idle that is not. 0 when nothing waits for a time (a
// deadlock, or a wait for another process) or the times are too large to count exactly.
int64_t TMachine::IdleRoundsAhead() const {
  constexpr double Exact = 9007199254740992.0; // 2^53: below it, clock + step * n is exact
  double earliest = Exact;
  int32_t node = ProcessListHead;
  do {
    const TProcess &p = Processes[size_t(node)];
    switch (p.Status) {
    case ProcessDelayed: earliest = std::min(earliest, p.WakeTime); break;
    case ProcessRunning: earliest = std::min(earliest, p.Time); break;
    case ProcessSpinning: { // a spinner whose lock is free runs once its clock is passed
      if (SpinLockFree(p)) earliest = std::min(earliest, p.Time);
      break;
    }
    case ProcessReady: {
      const TProcessor &r = Processors[size_t(p.Processor)];
      if (r.Running == NoProcess || r.Running == p.Number) return 0;
      const TProcess &holder = Processes[size_t(r.Running)];
      if (holder.Status == ProcessSpinning && !(holder.InForall && !p.InForall))
        earliest = std::min(earliest, holder.SpinStart + TimeSlice);
      break;
    }
    case ProcessBlocked: break;
    default: return 0;
    }
    node = p.Next;
  } while (node != ProcessListHead);
  if (!(earliest < Exact)) return 0;
  const double rounds = std::floor((earliest - Clock) / ClockStep) - 1;
  return rounds > 0 ? int64_t(rounds) : 0;
}

// ---- parked processes --------------------------------------------------------------------
// A ready process whose processor another process holds, with that holder's time slice not
// used, is passed over by every round until the holder leaves the processor, uses its slice or
// spins; a round's visit would only set its clock to the clock. Such a process is parked: it
// leaves the round (InRound) and waits in its processor's list until one of these happens, all
// of them to the processor of the process that ran last, which SelectNextProcess looks at
// first. Its clock is then what the last visit it missed would have set.

namespace {
constexpr int64_t RoundPositions = 16384; // above every process number
// Parking pays wherever a process waits for a processor: a holder keeps it for a time slice of
// several rounds, each of which would visit the waiter, against one parking and one wake.
constexpr int32_t ParkingLoad = 2;
} // namespace

// The process before `number` in the list: the highest listed number below it, else the tail.
int32_t TMachine::ListedBefore(int32_t number) const {
  size_t w = size_t(number) >> 6;
  uint64_t bits = Listed[w] & ((uint64_t(1) << (number & 63)) - 1);
  while (bits == 0) {
    if (w == 0) return ProcessListTail;
    bits = Listed[--w];
  }
  return int32_t(w * 64 + 63 - size_t(std::countl_zero(bits)));
}

// Parks p when the current round is at `position`: at p's visit, which has just set its clock,
// or where p lost its processor.
[[gnu::always_inline]] inline void TMachine::Park(TProcess &p, TProcessor &r, int32_t position) {
  p.TimeStale = true;
  p.ParkedAt = Round * RoundPositions + position;
  const size_t k = size_t(r.ParkedCount);
  if (k < TProcessor::ParkedInline)
    r.Parked[k] = p.Number;
  else
    ParkedList(r).push_back(p.Number);
  ++r.ParkedCount;
  InRound[size_t(p.Number) >> 6] &= ~(uint64_t(1) << (p.Number & 63));
  ++ParkedCount;
  ++StaleCount;
  ++ProcessesParked;
}

// A round visits position n once: the last visit was in the current round when the round has
// come past n, else in the round before; it set the clock of its round, if it came after the
// parking.
[[gnu::always_inline]] inline double TMachine::ParkedTime(const TProcess &p) const {
  const bool thisRound = p.Number <= VisitedUpTo;
  const int64_t last = (thisRound ? Round : Round - 1) * RoundPositions + p.Number;
  if (last <= p.ParkedAt) return p.Time;
  return thisRound ? Clock : PreviousRoundClock;
}

void TMachine::CatchUpStale(TProcess &p) {
  p.Time = ParkedTime(p);
  p.TimeStale = false;
  --StaleCount;
}

// Brings the k-th process parked on r back into the round; its clock is caught up when the
// round comes to it (or someone else looks at it first).
void TMachine::UnparkAt(TProcessor &r, size_t k) {
  const size_t last = size_t(r.ParkedCount) - 1;
  int32_t &entry = ParkedEntry(r, k);
  const int32_t n = entry;
  entry = ParkedEntry(r, last);
  if (last >= TProcessor::ParkedInline) ParkedList(r).pop_back();
  --r.ParkedCount;
  InRound[size_t(n) >> 6] |= uint64_t(1) << (n & 63);
  --ParkedCount;
}

void TMachine::UnparkAllOn(int32_t processor) {
  if (processor < 0 || size_t(processor) >= Processors.size()) return;
  TProcessor &r = Processors[size_t(processor)];
  while (r.ParkedCount > 0)
    UnparkAt(r, size_t(r.ParkedCount - 1));
}

// Once a process parked on the processor may take it over (the processor is free, or its
// holder has used its slice), the one the round comes to first does, and the others are passed
// over again: only that one comes back. All come back while the holder spins (its slice ends
// with the clock) or runs a FORALL (which some of them may not interrupt).
void TMachine::WakeParked(int32_t processor) {
  TProcessor &r = Processors[size_t(processor)];
  if (r.ParkedCount == 0) return;
  const bool sliceUsed = SliceUsed(r);
  if (r.Running != NoProcess) {
    if (!sliceUsed && !Spun) return;
    const TProcess &holder = Processes[size_t(r.Running)];
    if (holder.Status == ProcessSpinning) return UnparkAllOn(processor);
    if (!sliceUsed) return;
    if (holder.InForall) return UnparkAllOn(processor);
  }
  // The first after the scheduler's position, in the round's order: the least distance ahead
  // of it, counted modulo 2^32 (a number at or before the position lies a whole turn ahead).
  const uint32_t from = uint32_t(SchedulerPosition) + 1;
  uint64_t best = ~uint64_t(0); // distance in the high half, index in the low half
  for (size_t k = 0; k < size_t(r.ParkedCount); ++k)
    best = std::min(best, uint64_t(uint32_t(ParkedEntry(r, k)) - from) << 32 | k);
  UnparkAt(r, size_t(uint32_t(best)));
}

void TMachine::UnparkAll() {
  for (int32_t i = 0; size_t(i) < Processors.size() && ParkedCount > 0; ++i)
    UnparkAllOn(i);
  for (int32_t i = 0; i < ProcessCount && StaleCount > 0; ++i)
    CatchUp(Processes[size_t(i)]);
}

// The process that ran last has moved to another processor in its turn: that one is looked
// at too.
void TMachine::WakeAfterMove() {
  Moved = false;
  const int32_t now = Processes[size_t(CurrentProcess)].Processor;
  if (now != DispatchedProcessor && now >= 0 && size_t(now) < Processors.size() &&
      MayWakeParked(Processors[size_t(now)]))
    WakeParked(now);
}

// p takes r over from its holder (MayTakeOver has said it may).
[[gnu::always_inline]] inline void TMachine::TakeOver(TProcess &p, TProcessor &r,
                                                      TProcess &holder) {
  r.BusyAtDispatch = r.BusyTime;
  holder.Status = ProcessReady;
  LeaveProcessor(r, holder);
  TakeProcessor(r, p);
  p.Status = ProcessRunning;
  r.Running = p.Number;
  if (Recorder) {
    RecordState(holder, holder.Processor, ProcessReady);
    RecordState(p, p.Processor, ProcessRunning);
  }
  Charge(p, 5);
  // The holder it took over from would be passed over by every round until the new holder's
  // slice is used: it is parked at once.
  if (Parking && r.ProcessorLoad >= ParkingLoad && !SliceUsed(r)) Park(holder, r, p.Number);
}

// What GoRound's visit does for a ready process whose processor it takes over, without going
// round: the round would come to this process first.
bool TMachine::TakeOverAt(TProcess &p) {
  TProcessor &r = Processors[size_t(p.Processor)];
  if (r.Running == NoProcess || r.Running == p.Number) return false;
  TProcess &holder = Processes[size_t(r.Running)];
  if (!MayTakeOver(p, r, holder)) return false;
  if (p.TimeStale) CatchUpStale(p);
  if (p.Number > VisitedUpTo) VisitedUpTo = p.Number;
  TakeOver(p, r, holder);
  CurrentProcess = p.Number;
  SchedulerPosition = p.Number;
  DispatchedProcessor = p.Processor;
  return true;
}

// One turn of the scheduler: go round the list from the process after the one that ran last
// until a process can run, advancing the clock by a step at every pass over the head. The
// round visits the processes in InRound; the parked ones it passes over would have been
// visited without effect but for their clocks.
void TMachine::GoRound() {
  int32_t node = SchedulerPosition;
  int32_t follow = Processes[size_t(node)].Next; // the node after it in the list
  int64_t steps = 0;
  int64_t visited = 0;
  // A parked process is ready: a round that passes it never finds all processes waiting.
  bool allWaiting = ParkedCount == 0;
  bool passedHead = false; // a whole round lies between two passes over the head
  bool roundIdle = true;   // no process changed state in the round that is going on
  for (;;) {
    // While no process is parked, the round is the list.
    if (ParkedCount == 0)
      node = follow == ProcessListHead ? -1 : follow;
    else
      node = NextInRound(node + 1);
    ++steps;
    if (node < 0) {
      // A round may go on for long (every process delayed far ahead): a stop request is
      // looked at on each, and leaves the process that ran last current.
      if (StopRequested.load(std::memory_order_relaxed)) {
        VisitedUpTo = ProcessLimit;
        return;
      }
      const double roundClock = Clock;
      // After a whole idle round, the idle rounds that are sure to follow are passed over at
      // once, all but the last: that one is gone round as usual, so that every waiting
      // process's clock is set as that round sets it.
      if (passedHead && roundIdle && !allWaiting && SkipIdleRounds) {
        const int64_t idle = IdleRoundsAhead();
        if (idle > 1) {
          Clock += ClockStep * double(idle - 1);
          RoundsPassedOver += idle - 1;
        }
      }
      passedHead = true;
      roundIdle = true;
      Clock += ClockStep;
      ++Round;
      PreviousRoundClock = roundClock;
      VisitedUpTo = -1;
      node = ParkedCount == 0 ? ProcessListHead : NextInRound(0);
      if (node < 0) return;
    }
    TProcess &p = Processes[size_t(node)];
    if (p.TimeStale) CatchUpStale(p); // as the visits it missed left it
    if (node > VisitedUpTo) VisitedUpTo = node;
    bool selected = false;
    if (p.Status == ProcessDelayed) {
      if (p.WakeTime < Clock) {
        roundIdle = false;
        p.Status = ProcessReady;
        if (p.WakeTime > p.Time) p.Time = p.WakeTime;
        if (Recorder) RecordState(p, p.Processor, ProcessReady);
      } else {
        p.Time = Clock;
        allWaiting = false;
      }
    }
    switch (p.Status) {
    case ProcessRunning:
      allWaiting = false;
      if (p.Time < Clock) selected = true;
      break;
    case ProcessReady: {
      allWaiting = false;
      TProcessor &r = Processors[size_t(p.Processor)];
      if (r.Running == NoProcess || r.Running == p.Number) {
        selected = true;
        if (r.Running == NoProcess) {
          r.BusyAtDispatch = r.BusyTime;
          TakeProcessor(r, p);
        }
        p.Status = ProcessRunning;
        r.Running = p.Number;
        if (Recorder) RecordState(p, p.Processor, ProcessRunning);
        break;
      }
      TProcess &holder = Processes[size_t(r.Running)];
      if (MayTakeOver(p, r, holder)) {
        selected = true;
        TakeOver(p, r, holder);
      } else {
        p.Time = Clock;
        const bool spinning = Spun && holder.Status == ProcessSpinning;
        if (Parking && r.ProcessorLoad >= ParkingLoad && !SliceUsed(r) && !spinning)
          Park(p, r, node);
      }
      break;
    }
    case ProcessBlocked: p.Time = Clock; break;
    case ProcessSpinning: {
      if (SpinLockFree(p)) {
        allWaiting = false;
        if (p.Time < Clock) {
          selected = true;
          p.Status = ProcessRunning;
          if (Recorder) RecordState(p, p.Processor, ProcessRunning);
        }
      } else {
        p.Time = Clock;
      }
      break;
    }
    case ProcessTerminated: {
      roundIdle = false;
      const int32_t prev = ListedBefore(node);
      follow = p.Next;
      Processes[size_t(prev)].Next = follow;
      if (node == ProcessListTail) ProcessListTail = prev;
      if (node == SchedulerPosition) SchedulerPosition = prev;
      p.Next = NoProcess;
      Listed[size_t(node) >> 6] &= ~(uint64_t(1) << (node & 63));
      InRound[size_t(node) >> 6] &= ~(uint64_t(1) << (node & 63));
      --ProcessListLength;
      if (steps > 512 && allWaiting && visited >= ProcessListLength) {
        ReportDeadlock();
        return;
      }
      continue;
    }
    default: break;
    }
    ++visited;
    follow = p.Next;
    if (selected) {
      CurrentProcess = node;
      SchedulerPosition = node;
      DispatchedProcessor = p.Processor;
      return;
    }
    if (steps > 512 && allWaiting && visited >= ProcessListLength) {
      ReportDeadlock();
      return;
    }
  }
}

// ---- run-ahead windows -----------------------------------------------------------------------
// (RunAhead.) The window opens where the tail's turn ends a round; the processes' parts run in
// interpreter.cpp (RunWindow).

namespace {
// The blocks a window may run in: larger ones cost more to keep than their rounds gain.
constexpr int32_t WindowBlockLimit = 4096;
} // namespace

bool TMachine::OpenWindow(int64_t rounds, uint64_t room) {
  if (ParkedCount != 0 || StaleCount != 0 || NoSwitch || ProcessListLength < 2 ||
      CurrentProcess != ProcessListTail || SchedulerPosition != CurrentProcess)
    return false;
  const double end = Clock + ClockStep * double(rounds);
  // Every instruction of a window costs one unit, so each process runs exactly as many as
  // bring its clock to the window's end.
  double instructions = 0;
  Window.clear();
  // The cells each process may address: its block, and those of its base block it may read.
  std::vector<std::pair<int32_t, int32_t>> &blocks = WindowBlocks;
  blocks.clear();
  int32_t node = ProcessListHead;
  do {
    const TProcess &q = Processes[size_t(node)];
    switch (q.Status) {
    case ProcessRunning: {
      // Chosen in every round of the window: behind the first round's clock, alone on its
      // processor (which has an entry), in a block that holds its stack.
      if (!(q.Time < Clock + ClockStep) || q.Processor < 0 ||
          size_t(q.Processor) >= Processors.size() ||
          Processors[size_t(q.Processor)].Running != q.Number)
        return false;
      if (!(q.Base >= 0 && q.Base <= q.Top && q.Top <= q.StackLimit && q.StackLimit < StoreSize &&
            q.StackLimit - q.Base < WindowBlockLimit))
        return false;
      // The copies of FORALL indices it may read in its base block.
      if (q.ParamCount < 0 || q.ParamCount > BaseBlockSize || q.StackBase < 0 ||
          q.StackBase + q.ParamCount > StoreSize)
        return false;
      blocks.emplace_back(q.Base, q.StackLimit);
      const int32_t last = q.StackBase + q.ParamCount - 1;
      if (q.ParamCount > 0 && !(q.StackBase >= q.Base && last <= q.StackLimit))
        blocks.emplace_back(q.StackBase, last);
      TWindowEntry e;
      e.Number = q.Number;
      e.Count = int64_t(std::ceil(end - q.Time));
      instructions += double(e.Count);
      e.Lo = q.Base;
      e.Hi = q.StackLimit;
      Window.push_back(e);
      break;
    }
    case ProcessBlocked: break;
    case ProcessDelayed:
      if (q.WakeTime < end) return false; // it would wake inside the window
      break;
    default: return false; // ready, spinning or ended: the rounds would do more than run
    }
    node = q.Next;
  } while (node != ProcessListHead);
  if (Window.empty() || !(instructions < double(room))) return false;
  // No two of the blocks share a cell.
  std::sort(blocks.begin(), blocks.end());
  for (size_t k = 1; k < blocks.size(); ++k)
    if (blocks[k].first <= blocks[k - 1].second) return false;
  WindowClock = Clock;
  WindowSeqTime = SeqTime;
  WindowCells.clear();
  WindowReals.clear();
  WindowTags.clear();
  Clock = end;
  return true;
}

namespace {
// What a window's part may change of its process and processor besides cells: kept when the
// part begins, put back when the window is undone.
template <typename TP, typename TR> auto PartState(TP &q, TR &r) {
  return std::tie(q.Pc, q.Top, q.Time, q.ProcessBusy, r.BusyTime, r.BusySinceBreak, r.ProfileBusy);
}
} // namespace

void TMachine::BeginWindowPart(size_t k) {
  TWindowEntry &e = Window[k];
  const TProcess &q = Processes[size_t(e.Number)];
  e.State = PartState(q, Processors[size_t(q.Processor)]);
  e.Saved = WindowCells.size();
  WindowCells.insert(WindowCells.end(), Store + e.Lo, Store + e.Hi + 1);
  WindowReals.insert(WindowReals.end(), RealStore + e.Lo, RealStore + e.Hi + 1);
  WindowTags.insert(WindowTags.end(), RealTag + e.Lo, RealTag + e.Hi + 1);
}

void TMachine::CloseWindow(int64_t rounds) {
  // Every round of the window visited every waiting process; the last one set its clock.
  int32_t node = ProcessListHead;
  do {
    TProcess &q = Processes[size_t(node)];
    if (q.Status != ProcessRunning) q.Time = Clock;
    node = q.Next;
  } while (node != ProcessListHead);
  // The tail ran last in each round, and the round now stands after its turn (the tail is still
  // the current process and the scheduler's position, as when the window opened).
  Round += rounds;
  PreviousRoundClock = Clock - ClockStep;
  VisitedUpTo = ProcessListTail;
  DispatchedProcessor = Processes[size_t(ProcessListTail)].Processor;
  ++WindowsRun;
}

void TMachine::UndoWindow(size_t begun) {
  for (size_t k = 0; k < begun && k < Window.size(); ++k) {
    const TWindowEntry &e = Window[k];
    TProcess &q = Processes[size_t(e.Number)];
    PartState(q, Processors[size_t(q.Processor)]) = e.State;
    const size_t n = size_t(e.Hi - e.Lo) + 1;
    std::copy_n(WindowCells.begin() + ptrdiff_t(e.Saved), n, Store + e.Lo);
    std::copy_n(WindowReals.begin() + ptrdiff_t(e.Saved), n, RealStore + e.Lo);
    std::copy_n(WindowTags.begin() + ptrdiff_t(e.Saved), n, RealTag + e.Lo);
  }
  Clock = WindowClock;
  SeqTime = WindowSeqTime;
}

// ---- process creation ---------------------------------------------------------------------

void TMachine::CreateProcess(TProcess &parent, bool forall, int32_t y) {
  NoSwitch = false;
  Charge(parent, 5);
  const int32_t target = Store[size_t(parent.Top)];
  // Nothing is created for a processor the machine does not have, for a process beyond the
  // numbering, or without a base block; the run ends after this instruction.
  if (target < 0 || target > Highest) {
    MachineStatus = StatusInvalidProcessor;
    --parent.Top;
    return;
  }
  if (ProcessCount >= ProcessLimit) {
    MachineStatus = StatusTooManyProcesses;
    --parent.Top;
    return;
  }
  const int32_t stackBase = AllocateCells(BaseBlockSize);
  if (stackBase < 0) {
    --parent.Top;
    return;
  }

  const int32_t number = ProcessCount++;
  if (size_t(number) >= Processes.size()) Processes.emplace_back(); // capacity reserved
  TProcess &c = Processes[size_t(number)];
  c = TProcess{};
  c.Number = number;
  c.Pc = parent.Pc + 1; // the parent's next instruction jumps over the body
  c.Display = parent.Display;
  c.DisplayInUse = parent.DisplayInUse;
  c.Base = parent.Base;
  c.Next = Processes[size_t(ProcessListTail)].Next;
  Processes[size_t(ProcessListTail)].Next = number;
  ProcessListTail = number;
  ++ProcessListLength;
  ListProcess(number);

  c.StackBase = stackBase;
  c.Top = stackBase - 1;
  c.StackLimit = stackBase + BaseBlockSize - 1;
  c.Time = parent.Time;
  if (y != 1) {
    const int32_t d = CommunicationDelay(parent.Processor, target, 1);
    c.WakeTime = parent.Time + d;
    c.Status = c.WakeTime > c.Time ? ProcessDelayed : ProcessReady;
  }
  c.ParamCount = parent.ParamCount;
  c.Parent = parent.Number;
  c.CountsSequential = true;
  c.HomeProcessor = -1;

  c.Processor = target;
  TProcessor &r = Processor(target);
  if (r.State == ProcessorNeverUsed) ++ProcessorsUsed;
  if (r.State == ProcessorFree) --FreeProcessors;
  r.State = ProcessorHasProcesses;
  ++r.ProcessorLoad;
  --parent.Top;

  // The private copies of the control variables of the enclosing FORALL loops.
  const int32_t copies = std::clamp(c.ParamCount, 0, BaseBlockSize - 2);
  c.ParamCount = copies;
  for (int32_t i = 0; i < copies; ++i) {
    const size_t from = size_t(parent.StackBase + i), to = size_t(c.StackBase + i);
    CopyCell(int32_t(to), int32_t(from));
    CellOwner[to] = CellOwner[from];
  }
  c.Top = c.StackBase + copies - 1;

  if (forall) {
    // Parent's stack: control variable address, current index, last index, group size.
    const int32_t t = parent.Top;
    const int32_t address = Store[size_t(t - 3)], index = Store[size_t(t - 2)];
    const int32_t last = Store[size_t(t - 1)], group = Store[size_t(t)];
    ++c.ParamCount;
    ++c.Top;
    SetInteger(c.Top, index);
    CellOwner[size_t(c.Top)] = address; // the tag by which LoadForallIndex finds it
    RealStore[size_t(c.Top)] = c.Pc;    // tells the copies apart in the variable display
    ++c.Top;
    const int64_t groupLast = int64_t(index) + group - 1;
    SetInteger(c.Top, int32_t(std::min<int64_t>(groupLast, last)));
  }
  ++OwnerWrites; // the copies' tags

  for (int l = 1; l < DisplayCapacity && c.Display[size_t(l)] != -1; ++l) {
    const int32_t block = c.Display[size_t(l)];
    if (block >= 0 && block + HeaderUseCount < StoreSize) ++Store[size_t(block + HeaderUseCount)];
  }

  if (y == 1) {
    // The child evaluates its actual parameters on the parent's processor first.
    c.Status = ProcessRunning;
    c.Time = parent.Time;
    c.InForall = true;
    c.HomeProcessor = target;
    c.Processor = parent.Processor;
    TProcessor &home = Processors[size_t(parent.Processor)];
    LeaveProcessor(home, parent);
    TakeProcessor(home, c);
    home.Running = number;
    ++home.ProcessorLoad;
    parent.Status = ProcessBlocked;
  }

  if (forall) {
    if (parent.ForallChildren == 0)
      parent.ForallEndTime = std::max(parent.ForallEndTime, parent.Time);
    ++parent.ForallChildren;
  } else {
    ++parent.ForkChildren;
  }
  if (Recorder) {
    Recorder->Record(
        {c.Time, number, c.Processor, parent.Number, 0, -1, TRunEventKind::Create, c.Status});
    RecordState(c, c.Processor, c.Status);
  }
}

void TMachine::ForkMigrate(TProcess &c, int32_t cells) {
  if (c.GroupChild) {
    c.HomeProcessor = -1;
    return;
  }
  if (c.HomeProcessor < 0) return; // already on its own processor
  TProcess &parent = Processes[size_t(c.Parent)];
  UnparkAllOn(parent.Processor);
  CatchUp(parent);
  TProcessor &r = Processors[size_t(c.Processor)];
  parent.Status = ProcessRunning;
  parent.Time = c.Time;
  LeaveProcessor(r, c);
  TakeProcessor(r, parent);
  --r.ProcessorLoad;
  r.Running = parent.Number;
  if (Recorder) RecordState(parent, parent.Processor, ProcessRunning);
  const int32_t d = CommunicationDelay(c.Processor, c.HomeProcessor, cells + 1);
  WakeDelayedOrReady(c, c.Time + d);
  c.Processor = c.HomeProcessor;
  Moved = true; // c is the process running now
  c.HomeProcessor = -1;
  c.InForall = false;
}

void TMachine::ChooseProcessor(TProcess &p) {
  int32_t chosen = -1;
  if (FreeProcessors > 0)
    for (int32_t i = 0; i <= Highest && chosen < 0; ++i)
      if (Processors[size_t(i)].State == ProcessorFree) chosen = i;
  if (chosen < 0) {
    // (A processor the run has not reached is never used: its entry is made as it is looked at.)
    for (int32_t i = NeverUsedFrom; i <= Highest && chosen < 0; ++i)
      if (Processor(i).State == ProcessorNeverUsed) chosen = i;
    NeverUsedFrom = chosen < 0 ? Highest + 1 : chosen + 1;
    if (chosen >= 0) ++ProcessorsUsed;
  }
  if (chosen < 0) {
    int64_t least = 0;
    for (int32_t i = 0; i <= Highest; ++i) {
      const TProcessor &r = Processors[size_t(i)];
      const int64_t load = r.ProcessorLoad + (r.State == ProcessorReserved ? 1 : 0);
      if (chosen < 0 || load < least) chosen = i, least = load;
    }
  }
  // A machine without processors (SHARED(0)) offers none: the number -1 makes the creation
  // that follows end the run with INVALID PROCESSOR NUMBER.
  if (chosen >= 0) {
    if (Processors[size_t(chosen)].State == ProcessorFree) --FreeProcessors;
    Processors[size_t(chosen)].State = ProcessorReserved;
  }
  if (p.Top + 1 > p.StackLimit) {
    MachineStatus = StatusStackOverflow;
    return;
  }
  ++p.Top;
  SetInteger(p.Top, chosen);
}

// ---- ending -----------------------------------------------------------------------------

void TMachine::EndChild(TProcess &c, bool forall) {
  if (c.ForkChildren > 1) {
    // Its own FORK children still run: wait for them, then end again.
    --c.ForkChildren;
    c.Status = ProcessBlocked;
    GiveUpProcessor(c);
    --c.Pc;
    return;
  }
  for (int l = DisplayCapacity - 1; l >= 1; --l) {
    const int32_t block = c.Display[size_t(l)];
    if (block < 0 || block + 6 >= StoreSize) continue;
    if (--Store[size_t(block + HeaderUseCount)] <= 0)
      ReleaseCells(block, Store[size_t(block + HeaderBlockSize)]);
  }
  ReleaseCells(c.StackBase, BaseBlockSize);
  c.CountsSequential = false;
  Charge(c, 4);

  TProcess &parent = Processes[size_t(c.Parent)];
  // A parent that waits for its processor may be woken here: the processes parked on its
  // processor behind it come back with it.
  UnparkAllOn(parent.Processor);
  CatchUp(parent);
  const double e = c.Time + CommunicationDelay(c.Processor, parent.Processor, 1);
  if (forall) {
    --parent.ForallChildren;
    parent.ForallEndTime = std::max(parent.ForallEndTime, e);
    // The last child's end wakes the parent at the latest end time, whether it waits in
    // ForallJoin, is ready without its processor, or still holds its processor (then it
    // continues there once woken: the scheduler runs a ready process that is its own
    // processor's running process).
    if (parent.ForallChildren == 0) {
      parent.InForallJoin = false;
      parent.Status = ProcessDelayed;
      parent.WakeTime = parent.ForallEndTime;
    }
  } else {
    const uint8_t before = parent.Status;
    --parent.ForkChildren;
    parent.ForkEndTime = std::max(parent.ForkEndTime, e);
    if (parent.JoinCredit == -1) WakeDelayedOrReady(parent, e);
    ++parent.JoinCredit;
    if (parent.ForkChildren == 0) WakeDelayedOrReady(parent, parent.ForkEndTime);
    if (Recorder && parent.Status == ProcessReady &&
        (before == ProcessBlocked || before == ProcessDelayed))
      RecordState(parent, parent.Processor, ProcessReady);
  }

  c.Status = ProcessTerminated;
  TProcessor &r = Processors[size_t(c.Processor)];
  --r.ProcessorLoad;
  if (r.Running == c.Number) {
    LeaveProcessor(r, c);
    r.Running = NoProcess;
  }
  if (r.ProcessorLoad <= 0) {
    if (r.State != ProcessorFree) ++FreeProcessors;
    r.State = ProcessorFree;
  }
}

void TMachine::Halt(TProcess &p) {
  if (p.ForkChildren > 1) {
    // The main program ends only after its FORK children; it fetches Halt again when woken.
    --p.ForkChildren;
    p.Status = ProcessBlocked;
    GiveUpProcessor(p);
    --p.Pc;
    return;
  }
  MachineStatus = StatusEnded;
  p.Status = ProcessTerminated;
  if (Recorder) RecordState(p, p.Processor, ProcessTerminated);
}

void TMachine::Join(TProcess &p) {
  if (p.JoinCredit > 0) {
    --p.JoinCredit;
    return;
  }
  p.JoinCredit = -1;
  p.Status = ProcessBlocked;
  GiveUpProcessor(p);
}

void TMachine::ForallJoin(TProcess &p) {
  if (p.ForallChildren > 0) {
    p.Status = ProcessBlocked;
    p.InForallJoin = true;
    GiveUpProcessor(p);
  }
  p.CountsSequential = true;
}

void TMachine::Delay(TProcess &p, int32_t d) {
  const double span = std::max(d, 0); // DURATION never turns time back
  if (p.Time + span <= Clock) {
    p.Time += span;
  } else {
    p.Status = ProcessDelayed;
    p.WakeTime = p.Time + span;
    GiveUpProcessor(p);
  }
}

void TMachine::Lock(TProcess &p) {
  const int32_t a = Store[size_t(p.Top)];
  if (a < 0 || a >= StoreSize) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  if (Store[size_t(a)] == 0) {
    SetInteger(a, 1);
    --p.Top;
    return;
  }
  p.Status = ProcessSpinning;
  p.SpinStart = Clock;
  Spun = true;
  --p.Pc;
}

} // namespace concurro
