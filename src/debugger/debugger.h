// The debugger: the command loop that runs after an error-free compile, its command table, and
// the commands that show the compiled program (LIST, CODE) or switch the work files.
#pragma once
#include <string_view>

#include "compiler/tables.h"
#include "debugger/console_reader.h"
#include "machine/machine.h"
#include "workbench/console.h"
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
};

// The command a 10-character word selects, by exact comparison with the command table.
TCommand FindCommand(const TName &word);

class TDebugger : public TMachineHost {
public:
  TDebugger(const TCompilerTables &tables, TWorkFiles &files, TConsole &console);

  // The command loop: prompts, reads and executes commands until EXIT or the end of the
  // console input, which acts as EXIT.
  void Run();

  // Simulation options (CommDelay, CongestionOn, VariationOn), read by the machine.
  TMachineOptions Options;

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
  TProgramInput::TLineSource ConsoleLineSource();
  TProgramInput::TLineSource FileLineSource();
  // The number of source lines the compiler read, kept inside the line table.
  int SourceLines() const;

  // The program's input from the console, and from inwks.txt under INFILE.
  TProgramInput ConsoleInput;
  TProgramInput FileInput;
};

} // namespace concurro
