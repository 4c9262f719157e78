// Stopping a running program from outside (Ctrl+C in the terminal, Stop in the window): the
// machine stops as at a breakpoint, reports where, and CONT goes on from there.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "machine/interrupt.h"
#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;
using testing_support::TRecordingHost;

// A program that runs for ever and says so every hundred rounds.
const char *Endless = R"(PROGRAM ENDLESS;
VAR I: INTEGER;
BEGIN
  I := 0;
  WHILE TRUE DO
  BEGIN
    I := I + 1;
    IF I MOD 100 = 0 THEN WRITELN(I)
  END
END.
)";

class TStoppingHost : public TRecordingHost {
public:
  std::function<void()> OnOutput;
  int Stops = 0;
  int32_t StopLine = 0;
  void WriteOutput(std::string_view text) override {
    TRecordingHost::WriteOutput(text);
    if (OnOutput && text.ends_with("00")) OnOutput(); // a number written by the program
  }
  void OnStop(TMachine &, TProcess &, int32_t line) override {
    ++Stops;
    StopLine = line;
  }
};

struct TInterruptFixture {
  std::unique_ptr<TCompilerTables> Tables = std::make_unique<TCompilerTables>();
  TStoppingHost Host;
  TMachineOptions Options;
  std::unique_ptr<TMachine> Machine;

  TMachine &Start() {
    TMachineFixture compiled; // compile into our own tables
    compiled.StartProgram(Endless);
    *Tables = *compiled.Tables;
    Machine = std::make_unique<TMachine>(*Tables, Host, Options);
    Machine->RunInit();
    return *Machine;
  }
};

TEST(MachineInterrupt, SigintStopsLikeABreakpointAndContinueResumes) {
  TInterruptFixture f;
  TMachine &m = f.Start();
  TInterruptGuard guard(m);
  f.Host.OnOutput = [] { std::raise(SIGINT); };
  m.Execute();
  ASSERT_EQ(m.MachineStatus, StatusStopped);
  // Stopped at the WRITELN's line end, which was fetched but not executed and costs nothing.
  EXPECT_EQ(f.Host.Output, "       100Break At 8  In Procedure ENDLESS   \nProcess Number  0\n\n");
  EXPECT_EQ(f.Host.Stops, 1);
  EXPECT_EQ(f.Host.StopLine, 8);
  const TProcess &main = m.Processes[0];
  const double stoppedAt = main.Time;
  EXPECT_EQ(m.SeqTime, stoppedAt);

  f.Host.Output.clear();
  m.MachineStatus = StatusRunning;
  m.Execute(); // CONT: the same run goes on to the next hundred
  ASSERT_EQ(m.MachineStatus, StatusStopped);
  EXPECT_EQ(f.Host.Output.substr(0, 12), "\n       200B"); // the WRITELN is completed first
  EXPECT_GT(main.Time, stoppedAt);
  EXPECT_EQ(f.Host.Console, "\n\n\n\n"); // the stop report's line end, and Execute's own
}

TEST(MachineInterrupt, StopRequestFromAnotherThreadOfControl) {
  TInterruptFixture f;
  TMachine &m = f.Start();
  int outputs = 0;
  f.Host.OnOutput = [&] {
    if (++outputs == 3) m.RequestStop();
  };
  m.Execute();
  EXPECT_EQ(m.MachineStatus, StatusStopped);
  EXPECT_EQ(outputs, 3);
  // Without a guard, SIGINT keeps its own meaning: the guard restores the previous handler.
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A process whose time lies far beyond the clock keeps the scheduler going round without
// running anything; a stop request ends that too, with the stop report of the process.
TEST(MachineInterrupt, StopRequestEndsASchedulerThatFindsNothingToRun) {
  TInterruptFixture f;
  TMachine &m = f.Start();
  m.Processes[0].Time = 1e300;
  m.RequestStop();
  m.Execute();
  ASSERT_EQ(m.MachineStatus, StatusStopped);
  EXPECT_EQ(f.Host.Stops, 1);
  EXPECT_EQ(f.Host.Output.substr(0, 9), "Break At ");
}

} // namespace
} // namespace concurro
