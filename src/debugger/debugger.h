// The debugger: the command loop that runs after an error-free compile, its command table, and
// the commands that show the compiled program (LIST, CODE) or switch the work files.
#pragma once
#include <string_view>

#include "compiler/tables.h"
#include "debugger/console_reader.h"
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

class TDebugger {
public:
  TDebugger(const TCompilerTables &tables, TWorkFiles &files, TConsole &console);

  // The command loop: prompts, reads and executes commands until EXIT or the end of the
  // console input, which acts as EXIT.
  void Run();

  // Simulation options, read by the machine.
  int CommDelay = 10;
  bool CongestionOn = false;
  bool VariationOn = false;
  // A RUN has initialised the machine.
  bool ProgramStarted = false;
  // Set by the scheduler when it has reported a deadlock; cleared before the next prompt.
  bool Deadlocked = false;

  const TCompilerTables &Tables;
  TWorkFiles &Files;
  TConsole &Console;
  TConsoleReader Reader;

private:
  // Executes one command; false after EXIT.
  bool Execute(TCommand command);
  void Exit();
  void Help();
  void List();
  void Code();
  void InFile();
  // The number of source lines the compiler read, kept inside the line table.
  int SourceLines() const;
};

} // namespace concurro
