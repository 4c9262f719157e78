// Simulated time on shared processors: a processor does at most one unit of work per unit of
// time (a process taking it starts no earlier than its previous process had got), and a FORALL
// parent learns of its last child's end by being woken at that time, wherever it is.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_LE(m.Processors[size_t(i)].BusyTime, m.Processes[0].Time) << "processor " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineTime, testing::ValuesIn(TimeCases),
                         [](const testing::TestParamInfo<TTimeCase> &i) { return i.param.Name; });

} // namespace
} // namespace concurro
