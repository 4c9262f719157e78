// Simulated time on shared processors: a processor does at most one unit of work per unit of
// time (a process taking it starts no earlier than its previous process had got), and a FORALL
// parent learns of its last child's end by being woken at that time, wherever it is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/interrupt.h"
#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

struct TTimeCase {
  const char *Name;
  const char *Program;
  const char *Output;
  double Sequential;
  double Parallel; // the main program's time at its end
};

const TTimeCase TimeCases[] = {
    // Two FORK children on processor 1: the second can only start where the first left off.
    {"TwoForkChildrenOnOneProcessor", R"(PROGRAM SHARE1;
ARCHITECTURE SHARED(2);
VAR T1, T2: REAL;
PROCEDURE WORK(VAR T: REAL);
VAR J, K: INTEGER;
BEGIN
  K := 0;
  FOR J := 1 TO 2000 DO K := (K + J) MOD 7;
  T := CLOCK
END;
BEGIN
  FORK (@ 1) WORK(T1);
  FORK (@ 1) WORK(T2);
  JOIN; JOIN;
  WRITELN('ENDS AT ', T1:8:0, T2:8:0, '   NOW ', CLOCK:8:0)
END.
)",
     "ENDS AT    35551   35597   NOW    35618\n", 35615, 35624},
    // The FORALL parent is preempted by its child on processor 0 after its last fork: it is
    // woken at the child's end and then pays for its ForallJoin.
    {"PreemptedForallParent", R"(PROGRAM R;
VAR I, X, K: INTEGER;
BEGIN
  FOR K := 1 TO 10 DO X := K;
  FORALL I := 1 TO 1 DO (@ 0) X := I;
  WRITELN(CLOCK:1:0)
END.
)",
     "77\n", 68, 83},
    // The first child ends while the parent still holds its processor, computing where the
    // second goes: the parent runs on.
    {"ForallParentHoldingItsProcessor", R"(PROGRAM HP;
ARCHITECTURE SHARED(4);
VAR T: ARRAY [1..2] OF REAL; I: INTEGER;
FUNCTION SLOW(K: INTEGER): INTEGER;
VAR J: INTEGER;
BEGIN
  IF K = 2 THEN FOR J := 1 TO 40 DO;
  SLOW := K
END;
BEGIN
  FORALL I := 1 TO 2 DO (@ SLOW(I)) T[I] := CLOCK;
  WRITELN(T[1]:5:0, T[2]:5:0, CLOCK:5:0)
END.
)",
     "   31   97  120\n", 42, 126},
    // Every process on a processor of its own: the times are those of a run without the rule.
    {"NoProcessorShared", R"(PROGRAM NS;
ARCHITECTURE LINE(4);
VAR T: ARRAY [1..3] OF REAL; I: INTEGER;
PROCEDURE W(K: INTEGER; VAR T: REAL);
VAR J, S: INTEGER;
BEGIN
  S := 0;
  FOR J := 1 TO 30 * K DO S := S + J;
  T := CLOCK
END;
BEGIN
  FORALL I := 1 TO 3 DO (@ I) W(I, T[I]);
  WRITELN(T[1]:5:0, T[2]:5:0, T[3]:5:0, CLOCK:5:0)
END.
)",
     "  226  431  636  697\n", 1196, 703},
};

class MachineTime : public testing::TestWithParam<TTimeCase> {};

TEST_P(MachineTime, TimesOfTheRun) {
  const TTimeCase &c = GetParam();
  TMachineFixture f;
  TMachine &m = f.StartProgram(c.Program);
  m.MachineStatus = StatusRunning;
  m.Execute();
  ASSERT_EQ(m.MachineStatus, StatusEnded) << StatusMessage(m.MachineStatus);
  EXPECT_EQ(f.Host.Output, c.Output);
  EXPECT_EQ(m.SeqTime, c.Sequential);
  EXPECT_EQ(m.Processes[0].Time, c.Parallel);
  // No processor is busy for longer than the run lasted.
  for (int32_t i = 0; i <= m.HighestProcessor(); ++i)
    EXPECT_LE(m.ProcessorRecord(i).BusyTime, m.Processes[0].Time) << "processor " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineTime, testing::ValuesIn(TimeCases),
                         [](const testing::TestParamInfo<TTimeCase> &i) { return i.param.Name; });

// A program for a shortcut of the interpreter, run with it and without it, with the machine
// options it needs.
struct TShortcutCase {
  const char *Name;
  const char *Program;
  bool Variation = false;
  int CommDelay = 10; // the DELAY command's link delay
  bool Congestion = false;
  int Status = StatusEnded; // how the run ends
};

// Rounds in which every process waits for the clock are passed over at once; the run must be
// the one the scheduler gives going round each of them.
const TShortcutCase IdleCases[] = {
    // Processes delayed far ahead, in an order other than their wake times.
    {"Durations", R"(PROGRAM D;
ARCHITECTURE SHARED(4);
VAR I: INTEGER; T: ARRAY [1..3] OF REAL;
BEGIN
  FORALL I := 1 TO 3 DO (@ I) BEGIN DURATION(5000 - 1000 * I); T[I] := CLOCK END;
  DURATION(777);
  WRITELN(T[1]:7:0, T[2]:7:0, T[3]:7:0, CLOCK:7:0, SEQTIME:7:0)
END.
)"},
    // Messages far in transit on a line: receivers wait for their arrival.
    {"MessagesInTransit", R"(PROGRAM M;
ARCHITECTURE LINE(8);
TYPE LINK = CHANNEL OF INTEGER;
VAR C: ARRAY [0..8] OF LINK; I, K, S: INTEGER;
PROCEDURE STAGE(VAR LEFT, RIGHT: LINK);
VAR X, N: INTEGER;
BEGIN
  FOR N := 1 TO 3 DO BEGIN X := LEFT; DURATION(300); RIGHT := X + %SELF END
END;
BEGIN
  FOR I := 1 TO 7 DO FORK (@ I PORT C[I]) STAGE(C[I], C[I + 1]);
  S := 0;
  FOR K := 1 TO 3 DO BEGIN C[1] := K; S := S + C[8] END;
  FOR I := 1 TO 7 DO JOIN;
  WRITELN(S, CLOCK:9:0)
END.
)",
     false, 400},
    // A waiter on the processor of a spinning lock holder takes it over when the slice ends.
    {"SpinningHolder", R"(PROGRAM S;
ARCHITECTURE SHARED(2);
VAR L: SPINLOCK; X, I: INTEGER;
BEGIN
  LOCK(L);
  FORK (@ 1) BEGIN LOCK(L); X := X + 1; UNLOCK(L) END;
  FORK (@ 1) BEGIN DURATION(400); X := X + 10 END;
  DURATION(2000);
  UNLOCK(L);
  JOIN; JOIN;
  WRITELN(X, CLOCK:8:0)
END.
)"},
    // Processors of different speeds.
    {"Variation", R"(PROGRAM V;
ARCHITECTURE SHARED(6);
VAR I: INTEGER; R: ARRAY [1..5] OF REAL;
BEGIN
  FORALL I := 1 TO 5 DO (@ I) BEGIN DURATION(900 * I); R[I] := CLOCK END;
  WRITELN(R[1]:8:2, R[5]:8:2, CLOCK:9:2)
END.
)",
     true},
};

// Everything a shortcut of the interpreter must leave exactly as the plain cycle leaves it.
struct TRunResult {
  std::string Output;
  double Clock, SeqTime;
  uint64_t Instructions;
  std::vector<double> Times; // every process's time and busy time, every processor's busy time
  int64_t Passed;
  // every cell of the store (also the ones above each stack's top): its integer part, whether it
  // holds a real, its real part (bit for bit) and its owner
  std::vector<int32_t> Cells;
  std::vector<bool> Reals;
  std::vector<uint64_t> RealParts;
  std::vector<int32_t> Owners;
  std::vector<int32_t> Displays; // every process's display
};

// The run as it stands, stopped or ended.
TRunResult Snapshot(const TMachineFixture &f) {
  const TMachine &m = *f.Machine;
  TRunResult r;
  r.Output = f.Host.Output;
  r.Clock = m.Clock;
  r.SeqTime = m.SeqTime;
  r.Instructions = m.InstructionCount;
  r.Passed = m.RoundsPassedOver;
  for (int32_t i = 0; i < m.ProcessCount; ++i) {
    const TProcess &p = m.Processes[size_t(i)];
    r.Times.push_back(p.Time);
    r.Times.push_back(p.ProcessBusy);
    r.Times.push_back(p.Pc); // where each process stands, the stopped one too
    r.Times.push_back(p.Top);
    r.Displays.insert(r.Displays.end(), p.Display.begin(), p.Display.end());
  }
  for (const TProcessor &p : m.Processors)
    r.Times.push_back(p.BusyTime);
  r.Cells.assign(m.Store, m.Store + StoreSize);
  r.Reals.assign(m.RealTag, m.RealTag + StoreSize);
  r.RealParts.resize(StoreSize);
  std::memcpy(r.RealParts.data(), m.RealStore, StoreSize * sizeof(double));
  r.Owners.assign(m.CellOwner, m.CellOwner + StoreSize);
  return r;
}

TRunResult ResultOf(const TMachineFixture &f, int status) {
  EXPECT_EQ(f.Machine->MachineStatus, status) << StatusMessage(f.Machine->MachineStatus);
  return Snapshot(f);
}

void ExpectSameRun(const TRunResult &a, const TRunResult &b) {
  EXPECT_EQ(a.Output, b.Output);
  EXPECT_EQ(a.Clock, b.Clock);
  EXPECT_EQ(a.SeqTime, b.SeqTime);
  EXPECT_EQ(a.Instructions, b.Instructions);
  EXPECT_EQ(a.Times, b.Times);
  EXPECT_TRUE(a.Cells == b.Cells) << "the store differs";
  EXPECT_TRUE(a.Reals == b.Reals) << "the real tags differ";
  EXPECT_TRUE(a.RealParts == b.RealParts) << "the real parts differ";
  EXPECT_TRUE(a.Owners == b.Owners) << "the cell owners differ";
  EXPECT_EQ(a.Displays, b.Displays);
}

// Runs a case to its end, passing over idle rounds or not, and with a stop rule on every fetch
// (the plain cycle) or not.
TRunResult RunCase(const TShortcutCase &c, bool skipIdleRounds, bool plainCycle) {
  TMachineFixture f;
  f.Options.VariationOn = c.Variation;
  f.Options.CommDelay = c.CommDelay;
  f.Options.CongestionOn = c.Congestion;
  f.Options.SeedGiven = true;
  f.Options.Seed = 4711;
  TMachine &m = f.StartProgram(c.Program);
  m.SkipIdleRounds = skipIdleRounds;
  m.WatchFetches = plainCycle;
  m.MachineStatus = StatusRunning;
  m.Execute();
  return ResultOf(f, c.Status);
}

std::string CaseName(const testing::TestParamInfo<TShortcutCase> &i) {
  return i.param.Name;
}

class MachineIdleRounds : public testing::TestWithParam<TShortcutCase> {};

TEST_P(MachineIdleRounds, PassingOverThemChangesNothing) {
  const TRunResult every = RunCase(GetParam(), false, false),
                   passed = RunCase(GetParam(), true, false);
  EXPECT_EQ(every.Passed, 0);
  EXPECT_GT(passed.Passed, 0) << "no round was passed over: the case does not test the shortcut";
  ExpectSameRun(passed, every);
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineIdleRounds, testing::ValuesIn(IdleCases), CaseName);

// Runs of instructions charged by count (calls and returns among them) against the plain
// cycle, which a stop rule on every fetch forces.
const TShortcutCase ChainCases[] = {
    // A lone process: it moves the clock on itself, and a call may be the last of a run.
    {"LoneRecursion", R"(PROGRAM L;
VAR R: INTEGER;
FUNCTION FIB(N: INTEGER): INTEGER;
BEGIN
  IF N < 2 THEN FIB := N ELSE FIB := FIB(N - 1) + FIB(N - 2)
END;
PROCEDURE ADD(VAR X: INTEGER; Y: INTEGER);
BEGIN X := X + Y END;
BEGIN
  R := FIB(12);
  ADD(R, 3);
  WRITELN(R, CLOCK:8:0)
END.
)"},
    // Processes sharing processors: runs end where a process's time reaches the clock.
    {"CallsInSharedProcessors", R"(PROGRAM S;
ARCHITECTURE SHARED(2);
VAR I: INTEGER; R: ARRAY [1..5] OF INTEGER;
FUNCTION FIB(N: INTEGER): INTEGER;
BEGIN
  IF N < 2 THEN FIB := N ELSE FIB := FIB(N - 1) + FIB(N - 2)
END;
BEGIN
  FORALL I := 1 TO 5 DO (@ I MOD 2) R[I] := FIB(I + 6);
  WRITELN(R[1], R[5], CLOCK:8:0)
END.
)"},
    // A multicomputer with congestion, where stores do not run by count.
    {"CallsWithCongestion", R"(PROGRAM C;
ARCHITECTURE RING(4);
TYPE LINK = CHANNEL OF INTEGER;
VAR C: LINK; I, K, S: INTEGER;
FUNCTION SUM(N: INTEGER): INTEGER;
VAR J, T: INTEGER;
BEGIN T := 0; FOR J := 1 TO N DO T := T + J; SUM := T END;
PROCEDURE WORK(N: INTEGER; VAR OUT: LINK);
VAR M, T: INTEGER;
BEGIN T := 0; FOR M := 1 TO 4 DO T := T + SUM(M * N); OUT := T END;
BEGIN
  FOR I := 1 TO 3 DO FORK (@ I) WORK(I, C);
  S := 0;
  FOR I := 1 TO 3 DO BEGIN K := C; S := S + K END;
  FOR I := 1 TO 3 DO JOIN;
  WRITELN(S, CLOCK:8:0)
END.
)",
     false, 10, true},
    // The common runs that execute as one step: comparisons and jumps on a variable and a
    // constant or two variables, arithmetic, array elements (bounds other than 1, elements of
    // several cells), constants stored; a real operand, where the first instruction runs
    // alone; processes on shared processors, whose runs end inside such a run.
    {"Superinstructions", R"(PROGRAM P;
ARCHITECTURE SHARED(2);
TYPE PAIR = RECORD A, B: INTEGER END;
VAR I: INTEGER; R: ARRAY [1..3] OF INTEGER;
FUNCTION WORK(K: INTEGER): INTEGER;
VAR J, S, N: INTEGER; X: REAL; V: ARRAY [-3..3] OF INTEGER; W: ARRAY [2..5] OF PAIR;
BEGIN
  S := 0; X := 1.5;
  FOR J := -3 TO 3 DO V[J] := J * K;
  FOR J := 2 TO 5 DO BEGIN W[J].A := 7; W[J].B := J - K END;
  J := -3;
  WHILE J <= 3 DO
  BEGIN
    IF V[J] > 2 THEN S := S + V[J] ELSE S := S - 1;
    IF J = K THEN S := S * 3;
    N := J + K; X := X + N;
    J := J + 1
  END;
  FOR J := 2 TO 5 DO S := S + W[J].A * W[J].B;
  FOR J := 1 TO 30 DO BEGIN N := 1; N := 2; N := 3 END;
  WORK := S + TRUNC(X)
END;
BEGIN
  FORALL I := 1 TO 3 DO (@ I MOD 2) R[I] := WORK(I);
  WRITELN(R[1], R[2], R[3], CLOCK:8:0);
  FOR I := 1 TO 40 DO BEGIN R[2] := 0; I := I + 0; R[3] := 1 END;
  I := I - 5000;
  I := 2;
  I := R[I]
END.
)"},
    // FORALL indexes read again and again from the copies in the base blocks: of nested
    // loops, the inner one's copy of the outer index among them; between the reads, calls (which
    // open blocks) and a tag overwritten through a dangling pointer by a FORK's PORT (the read
    // after it then takes the variable itself, as the search of the tags finds no copy).
    {"ForallIndexCopies", R"(PROGRAM F;
ARCHITECTURE SHARED(4);
TYPE BLOCK = ARRAY [1..30] OF INTEGER;
VAR P, Q: ^BLOCK; I, J, S: INTEGER; R: ARRAY [1..3, 1..2] OF INTEGER;
FUNCTION TWICE(N: INTEGER): INTEGER;
BEGIN TWICE := 2 * N END;
BEGIN
  FORALL I := 1 TO 3 DO
    FORALL J := 1 TO 2 DO
      R[I, J] := TWICE(I) * 10 + J + TWICE(J) + I;
  NEW(P); Q := P; DISPOSE(P);
  I := 100;
  FORALL I := 1 TO 1 DO
  BEGIN
    S := I;
    FORK (@ 0 PORT Q^[1]) S := S;
    JOIN;
    S := S * 1000 + I
  END;
  WRITELN(R[1, 1], R[3, 2], S)
END.
)"},
    // An index outside the bounds inside such a run: the run stops on the Index instruction.
    {"IndexOutsideTheBounds", R"(PROGRAM B;
VAR I, J: INTEGER; V: ARRAY [1..5] OF INTEGER;
BEGIN
  J := 0;
  FOR I := 1 TO 6 DO BEGIN J := J + I; V[I] := J END
END.
)",
     false, 10, false, StatusInvalidIndex},
    // Calls and returns around blocks freed out of order: activation blocks taken from holes
    // the heap's first-fit search left, a return next to such a hole (the free blocks merge),
    // records given back in between.
    {"CallsAroundFreedBlocks", R"(PROGRAM H;
TYPE P = ^NODE;
  NODE = RECORD V: INTEGER; NEXT: P END;
  WIDE = RECORD A, B, C, D, E: INTEGER END;
VAR A, B: P; W: ^WIDE; R, I: INTEGER;
FUNCTION LEAF(N: INTEGER): INTEGER;
BEGIN LEAF := N * 2 END;
FUNCTION GROW(N: INTEGER): INTEGER;
VAR Q: P; K, T: INTEGER; PAD: ARRAY [1..12] OF INTEGER;
BEGIN
  NEW(Q); Q^.V := N; Q^.NEXT := A; A := Q;
  T := 0;
  FOR K := 1 TO 3 DO T := T + LEAF(K);
  PAD[12] := T;
  GROW := PAD[12] + N
END;
PROCEDURE FREE(VAR Q: P);
BEGIN DISPOSE(Q); R := R + LEAF(R) END;
BEGIN
  R := 0;
  NEW(B); FREE(B);
  NEW(W); W^.A := 1; W^.E := 2;
  FOR I := 1 TO 5 DO R := R + GROW(I);
  FOR I := 1 TO 5 DO R := R + LEAF(I);
  B := A^.NEXT^.NEXT; A^.NEXT^.NEXT := B^.NEXT; DISPOSE(B);
  R := R + GROW(7) + LEAF(3);
  WHILE A <> NIL DO BEGIN B := A; A := A^.NEXT; DISPOSE(B) END;
  R := R + GROW(9);
  WRITELN(R, W^.E)
END.
)"},
    // Procedures nested three deep calling one another across levels (the display emptied and
    // restored), a real function result, a process forked from inside; the run stops inside a
    // procedure called from the deepest level, with the display as it stands there.
    {"NestedLevels", R"(PROGRAM N;
ARCHITECTURE SHARED(2);
VAR R: INTEGER; X: REAL;
FUNCTION HALF(N: INTEGER): REAL;
BEGIN HALF := N / 2 END;
FUNCTION SHARE(N: INTEGER): INTEGER;
VAR S: INTEGER;
BEGIN S := 0; FORK (@ 1) S := N * 3; JOIN; SHARE := 100 DIV (S - 6) END;
PROCEDURE OUTER(N: INTEGER);
  PROCEDURE MIDDLE(M: INTEGER);
    FUNCTION INNER(K: INTEGER): INTEGER;
    BEGIN
      IF K > 0 THEN INNER := INNER(K - 1) + SHARE(K) ELSE INNER := TRUNC(HALF(M))
    END;
  BEGIN R := R + INNER(M); X := X + HALF(R) END;
BEGIN MIDDLE(N); MIDDLE(N + 1) END;
BEGIN R := 0; X := 0; OUTER(1); WRITELN(R, X:8:1) END.
)",
     false, 10, false, StatusDivisionByZero},
    // A recursion that runs out of store: the run stops on the same MarkStack.
    {"RecursionOutOfStore", R"(PROGRAM D;
VAR R: INTEGER;
FUNCTION DEEP(N: INTEGER): INTEGER;
VAR PAD: ARRAY [1..5] OF INTEGER;
BEGIN PAD[5] := N; DEEP := DEEP(N + 1) + PAD[5] END;
BEGIN R := DEEP(1); WRITELN(R) END.
)",
     false, 10, false, StatusStorageOverflow},
};

class MachineChains : public testing::TestWithParam<TShortcutCase> {};

TEST_P(MachineChains, ChargingByCountChangesNothing) {
  ExpectSameRun(RunCase(GetParam(), true, false), RunCase(GetParam(), true, true));
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineChains, testing::ValuesIn(ChainCases), CaseName);

// Processes that wait for a processor another process holds leave the scheduler's round
// (they are parked) until they may take it over, and their clocks are caught up when they come
// back or the run stops. Each case stops halfway through (a step limit) and then runs to its
// end; at both points, and in every recorded state change, the run must be the one the
// scheduler gives visiting every process in every round.
const TShortcutCase ParkingCases[] = {
    // Many processes on few processors, ending at different times.
    {"SharedProcessors", R"(PROGRAM P;
ARCHITECTURE SHARED(3);
VAR I: INTEGER; T: ARRAY [1..24] OF REAL;
BEGIN
  FORALL I := 1 TO 24 DO (@ I MOD 3)
    VAR K, S: INTEGER;
    BEGIN S := 0; FOR K := 1 TO 40 * I DO S := S + K MOD 7; T[I] := CLOCK + S END;
  WRITELN(T[1]:8:0, T[13]:8:0, T[24]:8:0, CLOCK:8:0)
END.
)"},
    // More waiters on a processor than its record has room for: the rest are listed apart.
    {"ManyWaitersOnAProcessor", R"(PROGRAM W;
ARCHITECTURE SHARED(2);
VAR I: INTEGER; T: ARRAY [1..30] OF REAL;
BEGIN
  FORALL I := 1 TO 30 DO (@ I MOD 2)
    VAR K, S: INTEGER;
    BEGIN S := 0; FOR K := 1 TO 20 * I DO S := S + K MOD 7; T[I] := CLOCK + S END;
  WRITELN(T[1]:8:0, T[16]:8:0, T[30]:8:0, CLOCK:8:0)
END.
)"},
    // FORK children on the parent's processor: the parent loses it, and its children end (and
    // wake it in JOIN) while it waits for the processor.
    {"ForksOnTheParentsProcessor", R"(PROGRAM F;
ARCHITECTURE SHARED(2);
VAR I, K, S: INTEGER; R: ARRAY [1..6] OF INTEGER;
PROCEDURE WORK(N: INTEGER; VAR X: INTEGER);
VAR J: INTEGER;
BEGIN X := 0; FOR J := 1 TO 50 * N DO X := X + J MOD 5 END;
BEGIN
  FOR I := 1 TO 6 DO FORK (@ I MOD 2) WORK(I, R[I]);
  S := 0;
  FOR K := 1 TO 400 DO S := S + K MOD 3;
  FOR I := 1 TO 6 DO JOIN;
  WRITELN(S, R[1], R[6], CLOCK:8:0)
END.
)"},
    // Waiters beside processes blocked on channels and delayed by DURATION.
    {"BlockedAndDelayed", R"(PROGRAM B;
ARCHITECTURE SHARED(2);
VAR C: ARRAY [1..12] OF CHANNEL OF INTEGER; R: ARRAY [1..12] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 12 DO (@ I MOD 2)
    VAR K, S: INTEGER;
    BEGIN
      S := 0;
      FOR K := 1 TO 30 * I DO S := S + K MOD 4;
      IF I MOD 3 = 0 THEN DURATION(150);
      IF I MOD 2 = 1 THEN C[I] := S ELSE S := S + C[I - 1];
      R[I] := S
    END;
  WRITELN(R[2], R[12], CLOCK:8:0)
END.
)"},
    // Waiters on the processors of spinning lock holders.
    {"SpinningHolders", R"(PROGRAM L;
ARCHITECTURE SHARED(2);
VAR L: SPINLOCK; X, I: INTEGER;
BEGIN
  X := 0;
  FORALL I := 1 TO 8 DO (@ I MOD 2)
    VAR K: INTEGER;
    BEGIN
      FOR K := 1 TO 5 DO BEGIN LOCK(L); X := X + 1; DURATION(20); UNLOCK(L) END
    END;
  WRITELN(X, CLOCK:8:0)
END.
)"},
    // Processors of different speeds.
    {"Variation", R"(PROGRAM V;
ARCHITECTURE SHARED(3);
VAR I: INTEGER; T: ARRAY [1..12] OF REAL;
BEGIN
  FORALL I := 1 TO 12 DO (@ I MOD 3)
    VAR K, S: INTEGER;
    BEGIN S := 0; FOR K := 1 TO 25 * I DO S := S + K MOD 7; T[I] := CLOCK END;
  WRITELN(T[1]:9:2, T[12]:9:2, CLOCK:9:2)
END.
)",
     true},
};

struct TParkedRun {
  TRunResult AtStop, AtEnd;
  std::vector<std::string> Events; // every recorded event, as text
  int64_t Parked = 0;
};

// Runs a case, parking waiters or not, to a stop after `steps` instructions and on to its end;
// with `round`, every turn goes round.
TParkedRun RunParkingCase(const TShortcutCase &c, bool park, uint64_t steps, bool round = false) {
  TMachineFixture f;
  f.Options.VariationOn = c.Variation;
  f.Options.SeedGiven = true;
  f.Options.Seed = 4711;
  TRunRecorder recorder;
  TMachine &m = f.StartProgram(c.Program, &recorder);
  m.ParkWaiters = park;
  m.ShortTurns = !round;
  m.Limits.MaxSteps = steps;
  m.MachineStatus = StatusRunning;
  m.Execute();
  TParkedRun run;
  EXPECT_EQ(m.MachineStatus, StatusStopped);
  run.AtStop = Snapshot(f);
  m.Limits = {};
  m.LimitReached = TRunLimit::None;
  m.MachineStatus = StatusRunning;
  m.Execute();
  EXPECT_EQ(m.MachineStatus, StatusEnded) << StatusMessage(m.MachineStatus);
  run.AtEnd = Snapshot(f);
  run.Parked = m.ProcessesParked;
  for (const TRunEvent &e : recorder.Snapshot().Events)
    run.Events.push_back(std::to_string(e.Time) + " " + std::to_string(e.Process) + " " +
                         std::to_string(e.Processor) + " " + std::to_string(e.A) + " " +
                         std::to_string(e.B) + " " + std::to_string(e.C) + " " +
                         std::to_string(int(e.Kind)) + " " + std::to_string(e.Status));
  return run;
}

class MachineParkedWaiters : public testing::TestWithParam<TShortcutCase> {};

TEST_P(MachineParkedWaiters, ParkingThemChangesNothing) {
  const TShortcutCase &c = GetParam();
  uint64_t total = 0;
  {
    TMachineFixture f;
    f.Options.VariationOn = c.Variation;
    f.Options.SeedGiven = true;
    f.Options.Seed = 4711;
    TMachine &m = f.StartProgram(c.Program);
    m.MachineStatus = StatusRunning;
    m.Execute();
    total = m.InstructionCount;
  }
  const TParkedRun visited = RunParkingCase(c, false, total / 2, true),
                   parked = RunParkingCase(c, true, total / 2, true),
                   parkedShort = RunParkingCase(c, true, total / 2),
                   visitedShort = RunParkingCase(c, false, total / 2);
  EXPECT_EQ(visited.Parked, 0);
  EXPECT_GT(parked.Parked, 0) << "no process was parked: the case does not test the shortcut";
  // Every turn gone round, parked or visited; then the short turns, which take processors over
  // without going round, with and without parked processes.
  for (const TParkedRun *run : {&parked, &parkedShort, &visitedShort}) {
    ExpectSameRun(run->AtStop, visited.AtStop);
    ExpectSameRun(run->AtEnd, visited.AtEnd);
    EXPECT_EQ(run->Events, visited.Events);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineParkedWaiters, testing::ValuesIn(ParkingCases), CaseName);

// Rounds run ahead in windows: each process runs through all of a window's rounds at once while
// every instruction stays in its own block; anything else undoes the window. Each case runs to
// its end against the plain cycle, and with and without windows to a stop halfway (a step limit)
// and on to its end.
struct TWindowCase {
  TShortcutCase Run;
  bool Kept;   // some window is kept
  bool Undone; // some window is undone
};

const TWindowCase WindowCases[] = {
    // Processes in blocks of their own, with integer and real arithmetic, arrays, their FORALL
    // index, comparisons and constants stored; each ends with a write to the shared array,
    // which undoes the window it falls in.
    {{"ForallInBlocks", R"(PROGRAM F;
VAR R: ARRAY [1..6] OF INTEGER; X: ARRAY [1..6] OF REAL; I: INTEGER;
BEGIN
  FORALL I := 1 TO 6 DO
    VAR K, J, S, N: INTEGER; Y: REAL; V: ARRAY [0..4] OF INTEGER;
    BEGIN
      S := I; Y := 0.5;
      FOR J := 1 TO 20 * I DO
      BEGIN
        FOR K := 0 TO 4 DO V[K] := (S * 3 + K + I) MOD 101;
        IF V[2] > S THEN S := (S + V[J MOD 5]) MOD 1009 ELSE S := S - 1;
        N := 1; N := 2;
        IF S > 500 THEN N := 3;
        IF J = I THEN Y := -Y;
        Y := Y * 1.01 + S / 7
      END;
      R[I] := S; X[I] := Y
    END;
  WRITELN(R[1], R[6], X[3]:12:3, CLOCK:9:0)
END.
)"},
     true,
     true},
    // Processes in the blocks of the functions they call.
    {{"ForallInFunctions", R"(PROGRAM G;
VAR R: ARRAY [1..5] OF INTEGER; I: INTEGER;
FUNCTION WORK(N: INTEGER): INTEGER;
VAR K, S: INTEGER;
BEGIN
  S := N;
  FOR K := 1 TO 300 DO S := (S * 7 + K) MOD 997;
  WORK := S
END;
BEGIN
  FORALL I := 1 TO 5 DO R[I] := WORK(I) + WORK(I + 1);
  WRITELN(R[1], R[5], CLOCK:9:0)
END.
)"},
     true,
     true},
    // The main program runs beside FORK children: its block (the globals) is its own too. A
    // delayed child wakes inside what would have been a window.
    {{"MainBesideForkedChildren", R"(PROGRAM M;
VAR A: ARRAY [1..20] OF INTEGER; I, T: INTEGER;
PROCEDURE SPIN(N: INTEGER);
VAR K, S: INTEGER;
BEGIN S := 0; FOR K := 1 TO N DO S := (S + K) MOD 1000 END;
BEGIN
  FORK SPIN(900);
  FORK BEGIN DURATION(1234); SPIN(200) END;
  FORK SPIN(1500);
  T := 0;
  FOR I := 1 TO 2000 DO BEGIN A[I MOD 20 + 1] := I; T := (T + A[(I * 7) MOD 20 + 1]) MOD 5003 END;
  JOIN; JOIN; JOIN;
  WRITELN(T, CLOCK:9:0)
END.
)"},
     true,
     true},
    // A division by zero in a window's round: the run stops in the same round, with every other
    // process where the rounds left it.
    {{"ErrorInAWindow", R"(PROGRAM E;
VAR R: ARRAY [1..4] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 4 DO
    VAR K, S, M: INTEGER;
    BEGIN
      S := 0; M := 100 * I + 37 * (I DIV 3);
      FOR K := 1 TO 400 DO S := S + 1000 DIV (K - M);
      R[I] := S
    END
END.
)",
      false, 10, false, StatusDivisionByZero},
     true,
     true},
    // Processes in blocks of their own that pass values through a global variable, one round
    // after another: every window they would run is undone at the global.
    {{"GlobalBetweenProcesses", R"(PROGRAM G;
VAR G: INTEGER; R: ARRAY [1..2] OF INTEGER; I: INTEGER;
BEGIN
  G := 0;
  FORALL I := 1 TO 2 DO
    VAR K, S: INTEGER;
    BEGIN
      S := 0;
      FOR K := 1 TO 300 DO IF I = 1 THEN G := K ELSE S := S + G;
      R[I] := S
    END;
  WRITELN(R[2], CLOCK:9:0)
END.
)"},
     false,
     true},
    // Arrays of records filled under WITH and read through a CASE table, beside integers equal
    // to the integer part that marks a real cell (16383 * 2) and reals in the same sums.
    {{"RecordsAndCaseTables", R"(PROGRAM R;
TYPE E = RECORD K, M: INTEGER; V: REAL END;
VAR T: ARRAY [1..4] OF REAL; C: ARRAY [1..4] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 4 DO
    VAR A: ARRAY [1..5] OF E; J, N, X: INTEGER; S: REAL;
    BEGIN
      S := 0; X := 0;
      FOR N := 1 TO 25 * I DO
      BEGIN
        FOR J := 1 TO 5 DO
          WITH A[J] DO BEGIN K := (N * J + I) MOD 6; M := 16383 * 2 - K MOD 2; V := K / 4 END;
        FOR J := 1 TO 5 DO
          CASE A[J].K OF
            0, 1: S := S + A[J].V;
            2: S := S - 1;
            3, 4: IF A[J].M = 16383 * 2 THEN X := X + 1 ELSE S := -S;
            5: S := S + A[J].M
          END;
        X := X + A[2].M - A[3].M
      END;
      T[I] := S; C[I] := X
    END;
  WRITELN(T[1]:12:2, T[4]:12:2, C[2], C[4], CLOCK:9:0)
END.
)"},
     true,
     true},
    // A lone process without a block of its own (a FORK child, then a FORALL of one) runs ahead
    // in the span from its parent's block to its base block, writing the globals while the main
    // program waits; the FORK child's span holds the globals the main program reads beside it.
    {{"LoneChildInItsParentsBlock", R"(PROGRAM L;
VAR G, H, I, K, W: INTEGER; A: ARRAY [1..10] OF INTEGER;
BEGIN
  G := 0; H := 0; W := 0;
  FORK FOR I := 1 TO 600 DO BEGIN G := (G + I) MOD 977; A[I MOD 10 + 1] := G END;
  FOR K := 1 TO 300 DO H := (H + G) MOD 1013;
  JOIN;
  FORALL I := 1 TO 1 DO WHILE W < 500 DO W := W + A[W MOD 10 + 1] MOD 3 + 1;
  WRITELN(G, H, W, A[3], CLOCK:9:0)
END.
)"},
     true,
     true},
    // Processes that share their parent's block (a FORALL body without a block of its own)
    // never run ahead.
    {{"SharedBlock", R"(PROGRAM S;
VAR C: ARRAY [1..4] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 4 DO
    BEGIN C[I] := 0; WHILE C[I] < 300 DO C[I] := C[I] + 1 END;
  WRITELN(C[1], C[4], CLOCK:9:0)
END.
)"},
     false,
     false},
};

struct TWindowRun {
  TRunResult AtStop, AtEnd;
  int64_t Kept = 0, Undone = 0;
};

// Runs a case with windows or without to a stop after `steps` instructions (none: 0) and on to
// its end; with `plainCycle`, under a stop rule on every fetch.
TWindowRun RunWindowCase(const TShortcutCase &c, bool runAhead, uint64_t steps,
                         bool plainCycle = false) {
  TMachineFixture f;
  TMachine &m = f.StartProgram(c.Program);
  m.RunAhead = runAhead;
  m.WatchFetches = plainCycle;
  TWindowRun run;
  if (steps > 0) {
    m.Limits.MaxSteps = steps;
    m.MachineStatus = StatusRunning;
    m.Execute();
    EXPECT_EQ(m.MachineStatus, StatusStopped);
    run.AtStop = Snapshot(f);
    m.Limits = {};
    m.LimitReached = TRunLimit::None;
  }
  m.MachineStatus = StatusRunning;
  m.Execute();
  run.AtEnd = ResultOf(f, c.Status);
  run.Kept = m.WindowsRun;
  run.Undone = m.WindowsUndone;
  return run;
}

class MachineWindows : public testing::TestWithParam<TWindowCase> {};

TEST_P(MachineWindows, RunningAheadChangesNothing) {
  const TWindowCase &c = GetParam();
  const TWindowRun plain = RunWindowCase(c.Run, true, 0, true),
                   ahead = RunWindowCase(c.Run, true, 0);
  EXPECT_EQ(plain.Kept, 0);
  EXPECT_EQ(ahead.Kept > 0, c.Kept) << ahead.Kept << " windows kept";
  EXPECT_EQ(ahead.Undone > 0, c.Undone) << ahead.Undone << " windows undone";
  ExpectSameRun(ahead.AtEnd, plain.AtEnd);
  // A step limit stops the run at the same switch.
  const uint64_t half = plain.AtEnd.Instructions / 2;
  const TWindowRun round = RunWindowCase(c.Run, false, half),
                   stopped = RunWindowCase(c.Run, true, half);
  ExpectSameRun(stopped.AtStop, round.AtStop);
  ExpectSameRun(stopped.AtEnd, round.AtEnd);
}

// Processes that run ahead for ever, window after window: the host's poll (which brings the
// browser page's Stop) still comes, and the Stop ends the run.
TEST(MachineWindowsStop, ThePollComesBetweenWindows) {
  TMachineFixture f;
  TMachine &m = f.StartProgram(R"(PROGRAM W;
VAR I: INTEGER;
BEGIN
  FORALL I := 1 TO 4 DO
    VAR K: INTEGER;
    BEGIN K := 0; WHILE K >= 0 DO K := (K + 1) MOD 1000 END
END.
)");
  static int polls;
  polls = 0;
  SetInterruptPoll([] {
    if (++polls == 3) InterruptRunningMachine();
  });
  m.Limits.MaxSteps = 20 * PollInstructions; // so that a run the Stop misses ends all the same
  {
    TInterruptGuard guard(m);
    m.MachineStatus = StatusRunning;
    m.Execute();
  }
  SetInterruptPoll(nullptr);
  EXPECT_EQ(m.MachineStatus, StatusStopped);
  EXPECT_EQ(m.LimitReached, TRunLimit::None) << "the Stop never came";
  EXPECT_EQ(polls, 3);
  EXPECT_GT(m.WindowsRun, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineWindows, testing::ValuesIn(WindowCases),
                         [](const testing::TestParamInfo<TWindowCase> &i) {
                           return std::string(i.param.Run.Name);
                         });

} // namespace
} // namespace concurro
