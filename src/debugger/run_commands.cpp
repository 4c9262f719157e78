// RUN and CONT with the end of every run, the options DELAY, CONGESTION and VARIATION, and
// what the machine asks of the debugger: where output goes and where the program's input
// comes from.
#include <fstream>
#include <istream>
#include <string>

#include "debugger/debugger.h"
#include "machine/interrupt.h"
#include "machine/run_timeline.h"

namespace concurro {

// ---- the machine's host -------------------------------------------------------------------

void TDebugger::WriteOutput(std::string_view text) {
  Files.Output(text);
}

void TDebugger::WriteConsole(std::string_view text) {
  Console.Write(text);
}

bool TDebugger::OutputToFile() {
  return Files.OutFileOn();
}

TProgramInput &TDebugger::ProgramInput() {
  return Files.InFileOn() ? FileInput : ConsoleInput;
}

void TDebugger::ProgramInputRead() {
  Files.EmptyUnusedOutputFiles();
}

bool TDebugger::ReadConsoleLine(std::string &line) {
  Console.Flush();
  return Console.ReadLine(line);
}

TProgramInput::TLineSource TDebugger::ConsoleLineSource() {
  return [this](std::string &line) { return ReadConsoleLine(line); };
}

TProgramInput::TLineSource TDebugger::FileLineSource() {
  return [this](std::string &line) {
    std::istream *file = Files.InputFile();
    return file && ReadBoundedLine(*file, line);
  };
}

// ---- RUN, CONT and the end of a run -----------------------------------------------------

// RUN: initialise the machine and run the program from the beginning.
void TDebugger::RunCommand() {
  if (!Reader.ExpectLineEnd()) return;
  if (Files.InFileOn()) Files.RewindInputFile();
  if (Files.OutFileOn()) Files.EmptyOutputFile();
  ConsoleInput.Reset();
  FileInput.Reset();
  Machine.Recorder = RunRecorder();
  Machine.RunInit();
  if (AlarmOn) AlarmPending = true;
  ClockAtBreak = SeqTimeAtBreak = 0;
  ProfileLineCount = 0;
  StepCount = -1;
  Resumed = false;
  if (ProfileOn) NextProfileTime = ProfileStep;
  ExecuteProgram();
  FinishRun();
}

// CONT: go on after a stop.
void TDebugger::ContCommand() {
  if (!Reader.ExpectLineEnd()) return;
  if (!Machine.ProgramStarted) {
    Console.WriteLine("Must Run Program Before Continuing");
    return;
  }
  if (Machine.MachineStatus != StatusStopped) {
    Console.WriteLine("Can Only Continue After a Breakpoint");
    return;
  }
  Resumed = true;
  StepCount = -1;
  ClockAtBreak = Machine.Clock;
  SeqTimeAtBreak = Machine.SeqTime;
  for (TProcessor &r : Machine.Processors)
    r.BusySinceBreak = r.ProfileBusy = 0;
  if (ProfileOn) {
    ProfileLineCount = 0; // the next profile line starts with a new header
    NextProfileTime = Machine.Clock + ProfileStep;
  }
  ExecuteProgram();
  FinishRun();
}

void TDebugger::ExecuteProgram() {
  TInterruptGuard interrupt(Machine); // Ctrl+C stops the program, not the session
  Machine.MachineStatus = StatusRunning;
  ArmStopRules();
  Machine.Execute();
}

void TDebugger::FinishRun() {
  if (Machine.Recorder && !TraceFileName.empty()) WriteTraceFile();
  if (Machine.Deadlocked)
    Machine.Deadlocked = false;                    // the scheduler has reported it
  else if (Machine.MachineStatus != StatusStopped) // else the stop report has been written
    Machine.WriteTerminationReport();
  if (RunStopped) RunStopped();
}

// ---- the trace file -------------------------------------------------------------------------

TRunRecorder *TDebugger::RunRecorder() {
  if (ExternalRecorder) return ExternalRecorder;
  return TraceFileName.empty() ? nullptr : &OwnRecorder;
}

// TRACEFILE name: the runs from the next RUN on are recorded and written to the file, in the
// trace event format of Perfetto and chrome://tracing, whenever a run stops.
void TDebugger::TraceFileCommand() {
  const std::string name = Reader.RestOfLine();
  if (name.empty()) {
    Console.WriteLine("File Name Missing");
    return;
  }
  TraceFileName = name;
}

void TDebugger::WriteTraceFile() {
  std::ofstream file(Files.Directory() / TraceFileName, std::ios::binary | std::ios::trunc);
  if (file) file << ChromeTraceJson(Machine.Recorder->Snapshot());
  if (!file) Console.WriteLine("Cannot Write Trace File " + TraceFileName);
}

// ---- options ------------------------------------------------------------------------------

// DELAY d: the basic communication delay.
void TDebugger::DelayCommand() {
  if (Machine.IsShared()) {
    Console.WriteLine("Not allowed in shared memory multiprocessor");
    return;
  }
  const int d = Reader.ReadNumberArgument("   Size:  ");
  if (d < 0) {
    Console.WriteLine("Invalid Communication Delay");
    return;
  }
  Options.CommDelay = d;
}

namespace {
// ON or OFF after the command word; false (with the message) for anything else.
bool ReadOnOff(TConsoleReader &reader, TConsole &console, bool &value) {
  if (reader.ReadWord()) {
    if (reader.Word == MakeName("ON")) return value = true, true;
    if (reader.Word == MakeName("OFF")) return value = false, true;
  }
  console.WriteLine("\"ON\" or \"OFF\" Missing");
  return false;
}
} // namespace

void TDebugger::CongestionCommand() {
  if (Machine.IsShared()) {
    Console.WriteLine("Not allowed in shared memory multiprocessor");
    return;
  }
  ReadOnOff(Reader, Console, Options.CongestionOn);
}

void TDebugger::VariationCommand() {
  ReadOnOff(Reader, Console, Options.VariationOn);
}

} // namespace concurro
