// The debugger: the command loop that runs after an error-free compile, its command table, and
// the commands that show the compiled program (LIST, CODE) or switch the work files.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/tables.h"
#include "debugger/console_reader.h"
#include "machine/machine.h"
#include "workbench/work_files.h"

namespace concurro {

enum class TCommand {
  None, // no command has this word
  Run,
  Cont,
  Step,
  Exit,
  Break,
  Trace,
  List,
  Clear,
  Write,
  Display,
  Help,
  Profile,
  Alarm,
  Code,
  Stack,
  Status,
  Time,
  Utilization,
  Delay,
  Congestion,
  Variation,
  InFile,
  NoInFile,
  OutFile,
  NoOutFile,
  GrFile,
  NoGrFile,
  TraceFile,
  NoTraceFile,
};

// The command a 10-character word selects, by exact comparison with the command table.
TCommand FindCommand(const TName &word);
// The command words as a user types them in full, for completion.
std::vector<std::string_view> CommandNames();

constexpr int BreakpointCapacity = 10;
constexpr int TraceCapacity = 10;
constexpr int TraceNameLength = 20;
constexpr int ProfileColumns = 40; // processors one profile line may show

// A breakpoint: a source line and the code address of its first instruction; -1 when free.
struct TBreakpoint {
  int32_t Line = -1;
  int32_t Address = -1;
};

// A variable or constant named in WRITE or TRACE, as the argument reader found it.
struct TVariableArgument {
  bool IsVariable = false;
  TTypeKind Type = TTypeKind::NoType;
  int32_t Ref = 0;
  int32_t Value = 0;                        // a variable's location; a constant's value
  std::array<char, TraceNameLength> Name{}; // the name as typed, for the trace report
};

// A trace variable: the designator as typed (20 characters) and its absolute store location;
// Location -1 when free.
struct TTraceVariable {
  std::array<char, TraceNameLength> Name{};
  int32_t Location = -1;
};

class TDebugger : public TMachineHost {
public:
  TDebugger(const TCompilerTables &tables, TWorkFiles &files, TConsole &console);

  // The command loop: prompts, reads and executes commands until EXIT or the end of the
  // console input, which acts as EXIT.
  void Run();

  // Simulation options (CommDelay, CongestionOn, VariationOn), read by the machine.
  TMachineOptions Options;

  // Recording of runs: a recorder supplied from outside (the window's timeline) records every
  // run; otherwise the debugger's own records them while TRACEFILE names a file, which is
  // written whenever a run stops. RunStopped, when set, is called after every stop.
  TRunRecorder *ExternalRecorder = nullptr;
  std::string TraceFileName;
  std::function<void()> RunStopped;
  // UTILIZATION and PROFILE write comma-separated values (the --csv option).
  bool CsvReports = false;

  const TCompilerTables &Tables;
  TWorkFiles &Files;
  TConsole &Console;
  TConsoleReader Reader;
  // The simulated computer; it holds ProgramStarted and the Deadlocked flag (cleared before
  // the next prompt).
  TMachine Machine;

  // What the machine asks of the debugger (run_commands.cpp).
  void WriteOutput(std::string_view text) override;
  void WriteConsole(std::string_view text) override;
  bool OutputToFile() override;
  TProgramInput &ProgramInput() override;
  void ProgramInputRead() override;
  bool ReadConsoleLine(std::string &line) override;
  // The stop rules (breakpoints.cpp): breakpoint, step, profile line and alarm for every fetch,
  // the trace report for every access to a traced cell, the step report at a stop.
  void CheckFetch(TMachine &machine, TProcess &p, int32_t address) override;
  void TraceAccess(TMachine &machine, int32_t address) override;
  void OnStop(TMachine &machine, TProcess &p, int32_t line) override;

  // ---- the debugging state ---------------------------------------------------------------
  std::array<TBreakpoint, BreakpointCapacity> Breakpoints{};
  int BreakpointCount = 0;
  std::array<TTraceVariable, TraceCapacity> TraceTable{};
  int TraceCount = 0;
  bool AlarmOn = false;
  bool AlarmPending = false;
  double AlarmTime = 0;
  int32_t StepCount = -1;                       // source lines still to step; -1 when not stepping
  int32_t StepProcess = 0;                      // number of the process whose lines STEP counts
  int32_t CurrentLine = 0;                      // the line of the last stop
  int32_t StepLineFirst = 0, StepLineLast = -1; // code addresses of the line being stepped
  double StepStartTime = 0, StepStartBusy = 0;  // the step process's clocks when STEP began
  bool Resumed = false;        // CONT: the stopped process does not stop at its instruction again
  int32_t StoppedProcess = 0;  // the process that was executing at the last stop
  int32_t StoppedAddress = -1; // the instruction it stopped before; -1 after a trace report
  double ClockAtBreak = 0, SeqTimeAtBreak = 0; // at the last CONT or STEP
  bool ProfileOn = false;
  int ProfileFirst = 0, ProfileLast = 0;
  double ProfileStep = 0;
  double NextProfileTime = 0;
  int ProfileLineCount = 0; // profile lines since the last header, 0..19
  bool ProfileCsv = false;  // the profile as comma-separated values

private:
  // Executes one command; false after EXIT.
  bool Execute(TCommand command);
  void Exit();
  void Help();
  void List();
  void Code();
  void InFile();
  // run_commands.cpp: RUN, CONT and the end of every run; DELAY, CONGESTION, VARIATION.
  void RunCommand();
  void ContCommand();
  void ExecuteProgram();
  void FinishRun();
  void DelayCommand();
  void CongestionCommand();
  void VariationCommand();
  void TraceFileCommand();
  TRunRecorder *RunRecorder();
  void WriteTraceFile();
  TProgramInput::TLineSource ConsoleLineSource();
  TProgramInput::TLineSource FileLineSource();
  // breakpoints.cpp: BREAK, CLEAR, TRACE, STEP, ALARM, DISPLAY; which rules the machine calls.
  void BreakCommand();
  void ClearCommand();
  void TraceCommand();
  void StepCommand();
  void AlarmCommand();
  void DisplayCommand();
  void ArmStopRules();
  // variable_display.cpp: WRITE and the argument reader.
  std::optional<TVariableArgument> ReadVariableArgument();
  bool ParseDebugSelectors(TVariableArgument &arg);
  void WriteCommand();
  void DisplayValue(int n, TTypeKind kind, int32_t ref, int64_t location);
  void DisplayScalar(TTypeKind kind, int64_t location);
  void DisplayArray(int n, int32_t ref, int64_t location);
  void DisplayRecord(int n, int32_t ref, int64_t location);
  void DisplayChannel(int n, int32_t ref, int64_t location);
  void DisplayPointer(int n, int32_t ref, int32_t target);
  void WriteTooDeep();
  // status_reports.cpp: STATUS, TIME, UTILIZATION, PROFILE and the profile graph.
  void StatusCommand();
  void TimeCommand();
  void UtilizationCommand();
  void ProfileCommand();
  void WriteProfileLine();
  // stack_dump.cpp
  void StackCommand();
  // The number of source lines the compiler read, kept inside the line table.
  int SourceLines() const;

  // The program's input from the console, and from inwks.txt under INFILE.
  TProgramInput ConsoleInput;
  TProgramInput FileInput;
  TRunRecorder OwnRecorder;
};

} // namespace concurro
