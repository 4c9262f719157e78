// Machine state: the store and its first-fit heap, run initialisation, the line of a code
// address and the procedure a process is in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "machine/machine.h"

namespace concurro {

// The store's real parts start as all-zero bytes, which must read as 0.0.
static_assert(std::numeric_limits<double>::is_iec559);

TMachine::TMachine(const TCompilerTables &tables, TMachineHost &host,
                   const TMachineOptions &options)
    : Tables(tables), Host(host), Options(options), GuardedStore(StoreSize + 2 * GuardCells),
      GuardedReals(StoreSize + 2 * GuardCells), GuardedTags(StoreSize + 2 * GuardCells),
      GuardedOwners(StoreSize + 2 * GuardCells), Store(GuardedStore.data() + GuardCells),
      RealStore(GuardedReals.data() + GuardCells), RealTag(GuardedTags.data() + GuardCells),
      CellOwner(GuardedOwners.data() + GuardCells), Channels(ChannelTableSize + 1),
      MessageTime(MessagePoolSize + 1), MessageValue(MessagePoolSize + 1),
      MessageReal(MessagePoolSize + 1), MessageIsReal(MessagePoolSize + 1),
      MessageNext(MessagePoolSize + 1) {
  HeapFreeList.reserve(64);
  Processors.reserve(ProcessorCount);
  ParkedOn.reserve(ProcessorCount);
  // Room for every process of a run, so that records never move; pages are touched only as
  // processes are created.
  Processes.reserve(ProcessLimit);
  Processes.emplace_back();
}

// ---- heap ---------------------------------------------------------------------------------

int32_t TMachine::AllocateCells(int32_t n) {
  if (n < 0) n = 0;
  if (const int32_t start = TakeFromFirstFree(n); start >= 0) return start;
  for (size_t i = 0; i < HeapFreeList.size(); ++i) {
    THeapBlock &b = HeapFreeList[i];
    if (b.Size >= n) {
      const int32_t start = b.Start;
      b.Start += n;
      b.Size -= n;
      if (b.Size == 0) HeapFreeList.erase(HeapFreeList.begin() + std::ptrdiff_t(i));
      return start;
    }
  }
  MachineStatus = StatusStorageOverflow;
  return -1;
}

void TMachine::ReleaseCells(int32_t start, int32_t n) {
  // Only whole blocks of the heap that are not free already go back: a release of cells outside
  // the heap, or overlapping a free block (a second DISPOSE), leaves the list as it is.
  if (n <= 0 || start < HeapStart || start > StoreSize - n) return;
  if (GiveBackAtFreeEnd(start, n)) return;
  auto next = std::lower_bound(HeapFreeList.begin(), HeapFreeList.end(), start,
                               [](const THeapBlock &b, int32_t s) { return b.Start < s; });
  if (next != HeapFreeList.end() && next->Start < start + n) return;
  if (next != HeapFreeList.begin()) {
    auto before = next - 1;
    if (before->Start + before->Size > start) return;
    if (before->Start + before->Size == start) {
      before->Size += n;
      if (next != HeapFreeList.end() && before->Start + before->Size == next->Start) {
        before->Size += next->Size;
        HeapFreeList.erase(next);
      }
      return;
    }
  }
  if (next != HeapFreeList.end() && start + n == next->Start) {
    next->Start = start;
    next->Size += n;
    return;
  }
  HeapFreeList.insert(next, THeapBlock{start, n});
}

// ---- run initialisation -----------------------------------------------------------------

namespace {
constexpr double RandomModulus = 100001;
// Below this a state times 1615 is still exact to about a thousandth.
constexpr double MaxExactRandomState = 4294967296.0;

// x brought into 0 <= x < 100001 with the generator's residue, exactly.
double ReducedRandomState(double x) {
  x = std::fmod(x, RandomModulus);
  return x < 0 ? x + RandomModulus : x;
}
} // namespace

double TMachine::VariationRandom() {
  RandomState = RandomState * 1615;
  RandomState = RandomState - std::trunc(RandomState / RandomModulus) * RandomModulus;
  // Rounding at a multiple of the modulus can leave the state a hair outside its range.
  if (!(RandomState >= 0 && RandomState < RandomModulus))
    RandomState = ReducedRandomState(RandomState);
  return RandomState / RandomModulus;
}

void TMachine::AddProcessors(int32_t i) {
  const size_t count = size_t(std::min(i, ProcessorCount - 1)) + 1;
  while (Processors.size() < count) {
    Processors.emplace_back();
    ParkedOn.emplace_back();
    // The speeds are drawn in number order, as RunInit draws them for the entries it resets.
    if (!UniformSpeed) Processors.back().TimeFactor = VariationRandom() + 0.001;
  }
}

void TMachine::RunInit() {
  // Message pool and channel table: every cell free, in order, and no channel open.
  MessageFreeHead = 0;
  FreshMessage = 1;
  ChannelsOpen = 0;

  // Store: the main program's block, then one free block for the heap. Every run starts on a
  // clear store, as the first does: a new machine's store is clear already, so only the main
  // block is cleared for the first run (its pages are touched only as the run uses them), and
  // the whole store for a later one (what the last run left in the heap would show through
  // records that NEW does not clear, and through process blocks).
  const int32_t globals = Tables.BlockCount >= 2 ? Tables.Blocks[2].VariableSize : 8;
  HeapStart =
      std::clamp<int32_t>(globals + EvaluationStackSize, 8 + EvaluationStackSize, StoreSize);
  // (Zero bytes are 0, 0.0 and false: one memset per array.)
  const size_t cleared = size_t(ProgramStarted ? StoreSize : HeapStart);
  std::memset(Store, 0, cleared * sizeof *Store);
  std::memset(RealStore, 0, cleared * sizeof *RealStore);
  std::memset(RealTag, 0, cleared * sizeof *RealTag);
  std::memset(CellOwner, 0, cleared * sizeof *CellOwner);
  ++OwnerWrites;
  HeapFreeList.clear();
  if (HeapStart < StoreSize) HeapFreeList.push_back({HeapStart, StoreSize - HeapStart});

  NoSwitch = false;
  // The main program's header: its entry closes the standard scope.
  Store[HeaderReturnAddress] = 0;
  Store[HeaderStaticLink] = 0;
  Store[HeaderDynamicLink] = -1;
  Store[HeaderIdentifier] = Tables.Blocks[1].LastEntry;
  Store[HeaderUseCount] = 1;
  Store[HeaderBlockSize] = HeapStart;

  DefaultWidth = {0, 20, 10, 10, 1};
  SeqTime = 0;

  if (Options.VariationOn) {
    double seed = Options.Seed;
    while (!Options.SeedGiven) {
      Host.WriteConsole("Random Number Seed for Variation: ");
      std::string line;
      if (!Host.ReadConsoleLine(line)) break;
      TProgramInput reader([&line, used = false](std::string &out) mutable {
        if (used) return false;
        out = line;
        used = true;
        return true;
      });
      if (reader.ReadReal(seed) == TProgramInput::TReadResult::Ok) break;
      seed = 0;
    }
    // A negative state, or one so large that multiplying it loses its units, would give
    // negative or endless speeds: such a seed is reduced to the generator's range first. Any
    // other seed is taken as it is, so its runs stay the same.
    RandomState = seed + 52379;
    if (!(RandomState >= 0 && RandomState < MaxExactRandomState))
      RandomState = ReducedRandomState(RandomState);
  }

  // The processor table holds processors 0..512; an architecture that names more has only
  // those, and a process placed beyond them ends the run with INVALID PROCESSOR NUMBER.
  Highest = std::min<int32_t>(Tables.HighestProcessor, MaxProcessorNumber);
  UniformSpeed = !Options.VariationOn;
  for (TProcessor &r : Processors) {
    const double factor = UniformSpeed ? 1.0 : VariationRandom() + 0.001;
    r.State = ProcessorNeverUsed;
    r.BusyTime = r.BusySinceBreak = r.ProfileBusy = r.BusyAtDispatch = 0;
    r.ReachedTime = 0;
    r.Running = NoProcess;
    r.ProcessorLoad = 0;
    r.ParkedCount = 0;
    r.Links.clear();
    r.TimeFactor = factor;
  }
  // Processor 0 takes the main program. With VARIATION every processor's speed is drawn now.
  Processor(UniformSpeed ? 0 : ProcessorCount - 1);
  Clock = 0;
  RoundsPassedOver = 0;
  WindowsRun = 0;
  WindowsUndone = 0;

  // The main program's process, alone in the list.
  TProcess &m = Processes[0];
  m = TProcess{};
  m.Next = 0;
  m.StackBase = 0;
  m.Base = 0;
  m.Display.fill(-1);
  m.Display[1] = 0;
  m.DisplayInUse = 1;
  m.Top = globals - 1;
  const int32_t mainEntry = Store[HeaderIdentifier];
  m.Pc = Tables.IsIdentifier(mainEntry) ? Tables.Identifiers[size_t(mainEntry)].Address : 0;
  m.Status = ProcessRunning;
  m.StackLimit = HeapStart - 2;
  m.Processor = 0;
  m.HomeProcessor = -1;
  m.Number = 0;
  m.CountsSequential = true;
  ProcessListHead = ProcessListTail = SchedulerPosition = 0;
  ProcessListLength = 1;
  for (std::vector<int32_t> &parked : ParkedOn)
    parked.clear();
  Listed.fill(0);
  InRound.fill(0);
  InRound[size_t(ProcessLimit) >> 6] |= uint64_t(1) << (ProcessLimit & 63);
  ListProcess(0);
  ParkedCount = 0;
  StaleCount = 0;
  ProcessesParked = 0;
  Parking = false;
  Round = 0;
  PreviousRoundClock = 0;
  VisitedUpTo = 0;
  DispatchedProcessor = 0;
  Spun = false;

  Processors[0].State = ProcessorHasProcesses;
  Processors[0].Running = 0;
  Processors[0].ProcessorLoad = 1;
  CurrentProcess = 0;
  ProcessorsUsed = 1;
  FreeProcessors = 0;
  NeverUsedFrom = 0;
  ProcessCount = 1;
  if (Recorder) {
    Recorder->Start(Tables, Highest);
    Recorder->Record({0, 0, 0, NoProcess, 0, -1, TRunEventKind::Create, ProcessRunning});
    RecordState(m, 0, ProcessRunning);
  }

  MachineStatus = StatusRunning;
  Deadlocked = false;
  OutputLineCount = 0;
  OutputColumn = 0;
  InstructionCount = 0;
  ProgramStarted = true;
  StopRequested.store(false, std::memory_order_relaxed);
  LimitReached = TRunLimit::None;
  RunStart = std::chrono::steady_clock::now();
  SwitchesSinceClockRead = 0;
}

// ---- reports ------------------------------------------------------------------------------

int32_t TMachine::LineOfCode(int32_t address) const {
  const int32_t last = std::clamp(Tables.LineNumber, 0, LineCapacity);
  int32_t line = 0;
  for (int32_t i = 1; i <= last && address >= Tables.LineCode[size_t(i)]; ++i)
    line = i;
  return line;
}

TName TMachine::ProcedureName(const TProcess &p) const {
  const int32_t i = ProcedureIdentifier(p);
  return i < 0 ? Tables.ProgramName : Tables.Identifiers[size_t(i)].Name;
}

int32_t TMachine::ProcedureIdentifier(const TProcess &p) const {
  auto identifierAt = [this](int32_t block) {
    return block >= 0 && block + HeaderIdentifier < StoreSize
               ? Store[size_t(block + HeaderIdentifier)]
               : -1;
  };
  int32_t f = p.Base;
  int32_t i = identifierAt(f);
  // Compiler-made procedures (block statements) are named after the procedure around them;
  // the walk is bounded so that a damaged chain of dynamic links cannot loop.
  for (int guard = 0;
       guard < StoreSize && Tables.IsIdentifier(i) && Tables.Identifiers[size_t(i)].Name[0] == '*';
       ++guard) {
    f = f + HeaderDynamicLink < StoreSize && f >= 0 ? Store[size_t(f + HeaderDynamicLink)] : -1;
    i = identifierAt(f);
  }
  if (f == 0 || !Tables.IsIdentifier(i)) return -1;
  return i;
}

} // namespace concurro
