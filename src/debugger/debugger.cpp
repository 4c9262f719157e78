// The debugger's command loop, its command table, HELP, EXIT, LIST, CODE and the file commands.
#include "debugger/debugger.h"

#include <algorithm>
#include <array>
#include <istream>
#include <string>

#include "machine/number_format.h"

namespace concurro {

namespace {

// Pairs a word as ReadWord stores it with the command it selects.
struct TCommandWord {
  std::string_view Word;
  TCommand Command;
};

// In the order in which a word is compared.
constexpr std::array<TCommandWord, 31> CommandTable = {{
    {"RUN", TCommand::Run},
    {"CONT", TCommand::Cont},
    {"CONTINUE", TCommand::Cont},
    {"STEP", TCommand::Step},
    {"EXIT", TCommand::Exit},
    {"BREAK", TCommand::Break},
    {"TRACE", TCommand::Trace},
    {"LIST", TCommand::List},
    {"CLEAR", TCommand::Clear},
    {"WRITE", TCommand::Write},
    {"DISPLAY", TCommand::Display},
    {"HELP", TCommand::Help},
    {"PROFILE", TCommand::Profile},
    {"ALARM", TCommand::Alarm},
    {"CODE", TCommand::Code},
    {"STACK", TCommand::Stack},
    {"STATUS", TCommand::Status},
    {"TIME", TCommand::Time},
    {"UTILIZATIO", TCommand::Utilization},
    {"UTIL", TCommand::Utilization},
    {"DELAY", TCommand::Delay},
    {"CONGESTION", TCommand::Congestion},
    {"VARIATION", TCommand::Variation},
    {"INFILE", TCommand::InFile},
    {"NOINFILE", TCommand::NoInFile},
    {"OUTFILE", TCommand::OutFile},
    {"NOOUTFILE", TCommand::NoOutFile},
    {"GRFILE", TCommand::GrFile},
    {"NOGRFILE", TCommand::NoGrFile},
    {"TRACEFILE", TCommand::TraceFile},
    {"NOTRACEFILE", TCommand::NoTraceFile},
}};

// HELP stops after the first part until Enter is pressed.
constexpr std::string_view HelpFirstPart[] = {
    "The following commands are available:",
    "*RUN - Initialize and run the program from the beginning",
    "*EXIT - Terminate the Concurro system",
    "*LIST n:m - Lists program source lines n through m",
    "*BREAK n - Sets a breakpoint at program line n",
    "*CLEAR BREAK n - Clears the breakpoint from line n",
    "*CONT - Continues program execution after a breakpoint",
    "*STATUS p:q - Displays status of processes p through q",
    "*STEP n - Continues execution for n lines in current STEP process",
    "*STEP PROCESS p - Sets current STEP process number to p",
    "*WRITE p name - Writes out value of variable \"name\" in process p",
    "*TRACE p name - Makes variable \"name\" a trace variable",
    "*DISPLAY - Displays list of breakpoints, trace variables, and alarm",
    "*CLEAR TRACE m - Clears the trace from memory location m",
    // Two texts run together on one line, with no blank between them.
    "*TIME - Gives elapsed time since start of program and since"
    "last break",
    "*UTILIZATION p:q - Gives utilization percentage for processors p to q",
    "*PROFILE p:q t - Causes utilization profile to be generated for",
    "                    processes p to q every t time units",
    "*PROFILE OFF - Turns off profile",
    "*ALARM t - Sets alarm to go off at time t",
    "*ALARM OFF - Disables alarm from going off in future",
};

constexpr std::string_view HelpSecondPart[] = {
    "*CODE - Writes out Program Code",
    "*STACK - Writes out range of stack values",
    "*VARIATION ON (OFF) - Turns variation option on (off)",
    "*CONGESTION ON (OFF) - Turns congestion option on (off)",
    "*DELAY d - Sets the basic communication delay to d time units",
    "*INFILE - Makes program use the input file (NOINFILE turns off)",
    "*OUTFILE - Sends output to a file (NOOUTFILE turns off)",
    "*GRFILE - Sends Profile Graph to a file (NOGRFILE turns off)",
};

} // namespace

// Entries are tried in table order and the first exact match wins. A typed "UTILIZATION" is cut by
// ReadWord to "UTILIZATIO" and so matches that entry.
TCommand FindCommand(const TName &word) {
  for (const TCommandWord &entry : CommandTable)
    if (word == MakeName(entry.Word)) return entry.Command;
  return TCommand::None;
}

// There is one name per table entry, so synonyms such as CONT and CONTINUE or UTIL both appear.
std::vector<std::string_view> CommandNames() {
  std::vector<std::string_view> names;
  for (const TCommandWord &entry : CommandTable) {
    // The table holds the words as the reader cuts them, to ten characters.
    if (entry.Word == "UTILIZATIO")
      names.push_back("UTILIZATION");
    else
      names.push_back(entry.Word);
  }
  return names;
}

// Machine gets references to Options and to this debugger as its host. Options is declared before
// Machine, so it is already constructed when Machine receives it.
TDebugger::TDebugger(const TCompilerTables &tables, TWorkFiles &files, TConsole &console)
    : Tables(tables), Files(files), Console(console), Reader(console),
      Machine(tables, *this, Options), ConsoleInput(ConsoleLineSource()),
      FileInput(FileLineSource()) {}

void TDebugger::Run() {
  for (;;) {
    // Flushing before every prompt puts what the last command wrote into the work file before the
    // user types again.
    Files.Flush();
    Machine.Deadlocked = false;
    Console.WriteLine("Ready");
    Console.Write("*");
    Console.Flush();
    if (!Reader.ReadLine()) {
      // The end of the console input: nobody is left to type EXIT. A command that meets it
      // while asking for more returns at once and ends up here too.
      Exit();
      return;
    }
    // A blank line just prompts again.
    if (Reader.EndOfLine) continue;
    // A line that does not start with a letter leaves Word as BlankName, and that name is looked
    // up like any other.
    Reader.ReadWord();
    if (!Execute(FindCommand(Reader.Word))) return;
  }
}

// Returns false only for EXIT, which is what ends the loop in Run.
bool TDebugger::Execute(TCommand command) {
  switch (command) {
  case TCommand::Exit: Exit(); return false;
  case TCommand::Run: RunCommand(); break;
  case TCommand::Cont: ContCommand(); break;
  case TCommand::Delay: DelayCommand(); break;
  case TCommand::Congestion: CongestionCommand(); break;
  case TCommand::Variation: VariationCommand(); break;
  case TCommand::Help: Help(); break;
  case TCommand::Step: StepCommand(); break;
  case TCommand::Break: BreakCommand(); break;
  case TCommand::Trace: TraceCommand(); break;
  case TCommand::Clear: ClearCommand(); break;
  case TCommand::Write: WriteCommand(); break;
  case TCommand::Display: DisplayCommand(); break;
  case TCommand::Profile: ProfileCommand(); break;
  case TCommand::Alarm: AlarmCommand(); break;
  case TCommand::Stack: StackCommand(); break;
  case TCommand::Status: StatusCommand(); break;
  case TCommand::Time: TimeCommand(); break;
  case TCommand::Utilization: UtilizationCommand(); break;
  case TCommand::List: List(); break;
  case TCommand::Code: Code(); break;
  case TCommand::InFile: InFile(); break;
  // Closing the file and resetting FileInput means a later INFILE reads the file from its start
  // again.
  case TCommand::NoInFile:
    Files.CloseInputFile();
    FileInput.Reset();
    break;
  case TCommand::OutFile: Files.SetOutFile(true); break;
  case TCommand::NoOutFile: Files.SetOutFile(false); break;
  case TCommand::GrFile: Files.SetGrFile(true); break;
  case TCommand::NoGrFile: Files.SetGrFile(false); break;
  case TCommand::TraceFile: TraceFileCommand(); break;
  case TCommand::NoTraceFile:
    // Anything after NOTRACEFILE makes the command invalid and keeps the name. An empty name means
    // the debugger's own recorder no longer writes a trace file.
    if (Reader.ExpectLineEnd()) TraceFileName.clear();
    break;
  default:
    // No command has this word.
    Console.WriteLine("INVALID COMMAND");
    break;
  }
  return true;
}

void TDebugger::Exit() {
  Console.WriteLine("TERMINATE CONCURRO INTERPRETER");
}

// The ReadLine in the middle consumes whatever line is typed at the pause. At the end of the input
// it returns at once, and the second part still follows.
void TDebugger::Help() {
  for (std::string_view line : HelpFirstPart)
    Console.WriteLine(line);
  Console.WriteLine("PRESS ENTER");
  Console.Flush();
  Reader.ReadLine();
  for (std::string_view line : HelpSecondPart)
    Console.WriteLine(line);
}

// Clamping keeps n and n + 1 within the line table for every line number that LIST, CODE and BREAK
// accept.
int TDebugger::SourceLines() const {
  return std::clamp(Tables.LineNumber, 0, LineCapacity);
}

// LIST [n[:m]]: the source lines n..m as they stand in tempwks.txt, each after its number.
void TDebugger::List() {
  int lines = SourceLines();
  int first = 1, last = lines;
  // ReadRange returns true on error. Zero and negative starts are rejected too, while an empty
  // argument keeps 1..lines.
  if (Reader.ReadRange(first, last) || first < 1) {
    Console.WriteLine("Error in Range");
    return;
  }
  last = std::min(last, lines);
  first = std::min(first, lines);
  // The source is read from its start each time, skipping lines before first. A file shorter than
  // the line count ends the loop early.
  std::istream &source = Files.RewoundSource();
  std::string text;
  for (int n = 1; n <= last; ++n) {
    if (!std::getline(source, text)) break;
    if (n < first) continue;
    Files.OutputLine(FormatInteger(n, 4) + " " + text);
  }
}

// CODE [n[:m]]: the instructions of source lines n..m, line n's code being LineCode[n] up to
// LineCode[n + 1].
void TDebugger::Code() {
  int lines = SourceLines();
  int first = 1, last = lines;
  if (Reader.ReadRange(first, last) || first < 1) {
    Console.WriteLine("Error in Range");
    return;
  }
  last = std::min(last, lines);
  Files.OutputLine("LINE NUMBER  OPCODE    X    Y  ");
  // Every LineCode entry is clamped into 0..codeEnd, so Code[a] stays inside the instructions the
  // compiler produced.
  int codeEnd = std::clamp(Tables.CodeCount, 0, CodeCapacity);
  auto codeAddress = [&](int line) { return std::clamp(Tables.LineCode[line], 0, codeEnd); };
  // Here first is not cut to lines, so a start past the program prints only the header.
  for (int n = first; n <= last; ++n) {
    std::string text = FormatInteger(n, 7) + "    ";
    int begin = codeAddress(n), end = codeAddress(n + 1);
    for (int a = begin; a < end; ++a) {
      const TInstruction &instruction = Tables.Code[a];
      // The first instruction follows the 11-character line-number prefix with a width-6 opcode.
      // Later instructions pad the opcode to width 17 so it lines up in the same column.
      if (a > begin)
        text = FormatInteger(instruction.Op, 17);
      else
        text += FormatInteger(instruction.Op, 6);
      text += FormatInteger(instruction.X, 6) + FormatInteger(instruction.Y, 6);
      Files.OutputLine(text);
    }
    // A line without instructions still prints its number alone.
    if (begin >= end) Files.OutputLine(text);
  }
  Files.OutputLine();
}

// INFILE: READ takes its input from inwks.txt, from its start.
void TDebugger::InFile() {
  // The reset happens before the open, so it takes effect even when the file cannot be opened.
  FileInput.Reset();
  if (!Files.OpenInputFile()) Console.WriteLine("FILE ERROR OR FILE DOES NOT EXIST!");
}

} // namespace concurro
