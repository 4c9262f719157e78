// Where a program stops: BREAK, CLEAR, TRACE, STEP, ALARM and DISPLAY, and the rules the
// machine applies to every fetched instruction (breakpoint, step, profile line, alarm) and to
// every access of a traced cell.
#include <algorithm>
#include <string>

#include "debugger/debugger.h"
#include "machine/number_format.h"

namespace concurro {

namespace {

const TName WordBreak = MakeName("BREAK");
const TName WordTrace = MakeName("TRACE");
const TName WordProcess = MakeName("PROCESS");
const TName WordOff = MakeName("OFF");

// A trace may name any cell of the store, so CLEAR TRACE reads locations up to the last one.
constexpr int LastStoreCell = StoreSize - 1;

} // namespace

// The machine calls CheckFetch only while one of its rules can fire, and TraceAccess only
// while a trace variable exists.
void TDebugger::ArmStopRules() {
  Machine.WatchFetches =
      BreakpointCount > 0 || StepCount > 0 || Resumed || ProfileOn || (AlarmOn && AlarmPending);
  Machine.WatchAccesses = TraceCount > 0;
}

// ---- the rules ------------------------------------------------------------------------------

void TDebugger::CheckFetch(TMachine &machine, TProcess &p, int32_t address) {
  // Breakpoint: any process reaching the line stops, except while stepping and except the
  // stopped process fetching the instruction it stopped before again after CONT. That
  // exception waits for the stopped process itself: the scheduler may let other processes
  // fetch first, and they must not use it up, or CONT would stop at the same instruction twice.
  const bool resumedHere = Resumed && p.Number == StoppedProcess;
  if (BreakpointCount > 0 && StepCount < 0 && !(resumedHere && address == StoppedAddress)) {
    for (const TBreakpoint &b : Breakpoints)
      if (b.Line != -1 && b.Address == address) machine.MachineStatus = StatusStopped;
  }
  if (resumedHere) Resumed = false;

  // Step: only the step process's moves to another line are counted; a jump back to an
  // earlier address of the same line is a new line too.
  if (StepCount > 0 && p.Number == StepProcess &&
      (address < StepLineFirst || address > StepLineLast)) {
    --StepCount;
    StepLineFirst = address;
    const int32_t next = std::clamp(machine.LineOfCode(address) + 1, 1, LineCapacity + 1);
    StepLineLast = Tables.LineCode[size_t(next)] - 1;
    if (StepCount == 0) machine.MachineStatus = StatusStopped;
  }

  if (ProfileOn && machine.Clock >= NextProfileTime) WriteProfileLine();

  if (AlarmOn && AlarmPending && machine.Clock >= AlarmTime) {
    Files.Output("\n");
    Files.OutputLine("Alarm Went Off at Time " + FormatFixed(AlarmTime, 1, 0));
    if (AlarmTime + 20 < machine.Clock)
      Files.OutputLine("Current Time is " + FormatFixed(machine.Clock, 1, 0));
    machine.MachineStatus = StatusStopped;
    AlarmPending = false;
  }
}

// Part of the stop report, after its "Process Number" line.
void TDebugger::OnStop(TMachine &, TProcess &p, int32_t line) {
  CurrentLine = line;
  StepProcess = StoppedProcess = p.Number;
  StoppedAddress = p.Pc;
  if (StepCount != 0) return;
  // The step has ended (or STEP 0 is in force): how long it took and how busy the process was.
  const double e = p.Time - StepStartTime;
  int q = 0;
  if (e > 0) q = int(std::clamp((p.ProcessBusy - StepStartBusy) / e * 100, 0.0, 100.0));
  Files.OutputLine("Step Time is " + FormatFixed(e, 1, 0) + ".  Process running " +
                   std::to_string(q) + " percent.");
}

void TDebugger::TraceAccess(TMachine &machine, int32_t address) {
  for (const TTraceVariable &t : TraceTable) {
    if (t.Location != address) continue;
    const TProcess &p = machine.Processes[size_t(machine.CurrentProcess)];
    Files.OutputLine("Reference to Trace Variable " + std::string(t.Name.data(), t.Name.size()));
    CurrentLine = machine.LineOfCode(p.Pc - 1);
    Files.OutputLine("Line Number" + FormatInteger(CurrentLine, 5) + "  In Procedure " +
                     NameText(machine.ProcedureName(p)));
    Files.OutputLine("Process Number" + FormatInteger(p.Number, 4));
    Files.OutputLine();
    StepProcess = StoppedProcess = p.Number;
    // The instruction that made the access completes and the machine stops after it, unless
    // the instruction has already failed: a run-time error is not resumable.
    StoppedAddress = -1;
    if (machine.MachineStatus == StatusRunning) machine.MachineStatus = StatusStopped;
  }
}

// ---- commands ---------------------------------------------------------------------------------

// BREAK n: a breakpoint at the first instruction of source line n.
void TDebugger::BreakCommand() {
  auto free = std::find_if(Breakpoints.begin(), Breakpoints.end(),
                           [](const TBreakpoint &b) { return b.Line == -1; });
  if (free == Breakpoints.end()) {
    Console.WriteLine("Too Many Breakpoints");
    return;
  }
  const int n = Reader.ReadNumberArgument("At Line:  ");
  if (n < 1 || n > SourceLines()) {
    Console.WriteLine("Out of Bounds");
    return;
  }
  if (Tables.LineCode[size_t(n)] == Tables.LineCode[size_t(n) + 1]) {
    Console.WriteLine("Breakpoints Must Be Set at Executable Lines");
    return;
  }
  free->Line = n;
  free->Address = Tables.LineCode[size_t(n)];
  ++BreakpointCount;
  Console.WriteLine();
}

// CLEAR BREAK n | CLEAR TRACE m: every breakpoint of line n, or every trace of location m.
void TDebugger::ClearCommand() {
  Reader.SkipBlanks();
  while (Reader.EndOfLine) {
    if (Reader.InputEnded()) return;
    Console.Write("Break or Trace? ");
    Console.Flush();
    Reader.ReadLine();
    Reader.SkipBlanks();
  }
  if (!Reader.ReadWord()) {
    Console.WriteLine("Error in Command");
    return;
  }
  if (Reader.Word == WordBreak) {
    const int n = Reader.ReadNumberArgument("From Line:");
    if (n < 0 || n > SourceLines()) {
      Console.WriteLine("Not Valid Line Number");
      return;
    }
    for (TBreakpoint &b : Breakpoints) {
      if (b.Line != n) continue;
      b = TBreakpoint{};
      --BreakpointCount;
    }
    Console.WriteLine();
  } else if (Reader.Word == WordTrace) {
    const int m = Reader.ReadNumberArgument("Memory Lc:", LastStoreCell);
    if (m < 0 || m > LastStoreCell) {
      Console.WriteLine("Not Valid Memory Location");
      return;
    }
    for (TTraceVariable &t : TraceTable) {
      if (t.Location != m) continue;
      t = TTraceVariable{};
      --TraceCount;
    }
    Console.WriteLine();
  } else {
    Console.WriteLine("Error in Command");
  }
}

// TRACE p name: the variable's cell is reported at every access.
void TDebugger::TraceCommand() {
  const std::optional<TVariableArgument> arg = ReadVariableArgument();
  if (!arg) return;
  if (!arg->IsVariable) {
    Console.WriteLine("Can Only Trace on Variables");
    return;
  }
  if (arg->Type == TTypeKind::ArrayType || arg->Type == TTypeKind::RecordType) {
    Console.WriteLine("Cannot Trace a Whole Array or Record");
    return;
  }
  auto free = std::find_if(TraceTable.begin(), TraceTable.end(),
                           [](const TTraceVariable &t) { return t.Location == -1; });
  if (free == TraceTable.end()) {
    Console.WriteLine("Too Many Trace Variables");
    return;
  }
  free->Name = arg->Name;
  free->Location = arg->Value;
  ++TraceCount;
  Console.WriteLine();
}

// STEP n: run until the step process has moved n source lines on. STEP PROCESS p: choose it.
void TDebugger::StepCommand() {
  if (!Machine.ProgramStarted) {
    Console.WriteLine("Must Begin with Run Command");
    return;
  }
  if (Machine.MachineStatus != StatusStopped) {
    Console.WriteLine("Cannot Step Because Program is Terminated");
    return;
  }
  if (Reader.ReadWord()) {
    if (Reader.Word != WordProcess) {
      Console.WriteLine("Error in Command");
      return;
    }
    const int p = Reader.ReadNumberArgument("Number:   ");
    // A process that has ended can no longer be stepped, even before the scheduler has
    // taken it out of the list.
    if (p < 0 || p >= Machine.ProcessCount ||
        Machine.Processes[size_t(p)].Status == ProcessTerminated) {
      Console.WriteLine("Invalid Process Number");
      return;
    }
    StepProcess = p;
    Console.WriteLine();
    return;
  }
  const int n = Reader.ReadNumberArgument("Number:   ");
  if (n < 0) {
    Console.WriteLine("Error in Number");
    return;
  }
  StepCount = n;
  ClockAtBreak = Machine.Clock;
  SeqTimeAtBreak = Machine.SeqTime;
  const TProcess &s =
      Machine.Processes[size_t(std::clamp(StepProcess, 0, Machine.ProcessCount - 1))];
  StepStartTime = s.Time;
  StepStartBusy = s.ProcessBusy;
  for (TProcessor &r : Machine.Processors)
    r.BusySinceBreak = r.ProfileBusy = 0;
  if (ProfileOn) NextProfileTime = Machine.Clock + ProfileStep;
  const int line = std::clamp(CurrentLine, 0, LineCapacity);
  StepLineFirst = Tables.LineCode[size_t(line)];
  StepLineLast = Tables.LineCode[size_t(line) + 1] - 1;
  ExecuteProgram();
  FinishRun();
}

// ALARM t: stop the run when the clock reaches t. ALARM OFF.
void TDebugger::AlarmCommand() {
  if (Reader.ReadWord()) {
    if (Reader.Word != WordOff) {
      Console.WriteLine("Error in Command");
      return;
    }
    AlarmOn = false;
    Console.WriteLine();
    return;
  }
  const int t = Reader.ReadNumberArgument("  Time:   ");
  if (t < 0) {
    Console.WriteLine("Not a Valid Alarm Time");
    return;
  }
  AlarmTime = t;
  AlarmOn = true;
  // A time already passed waits for the next RUN.
  AlarmPending = t > Machine.Clock;
  Console.WriteLine();
}

// DISPLAY: breakpoints, trace variables, the alarm, and the communication settings of a
// multicomputer.
void TDebugger::DisplayCommand() {
  if (!Reader.ExpectLineEnd()) return;
  if (BreakpointCount > 0) {
    std::stable_sort(Breakpoints.begin(), Breakpoints.end(),
                     [](const TBreakpoint &a, const TBreakpoint &b) { return a.Line < b.Line; });
    Files.OutputLine("Breakpoints at Following Lines:");
    for (const TBreakpoint &b : Breakpoints)
      if (b.Line != -1) Files.OutputLine(std::to_string(b.Line));
  }
  if (TraceCount > 0) {
    Files.OutputLine();
    Files.OutputLine("List of Trace Variables:");
    Files.OutputLine("Variable Name             Memory Location");
    for (const TTraceVariable &t : TraceTable)
      if (t.Location != -1)
        Files.OutputLine("   " + std::string(t.Name.data(), t.Name.size()) +
                         FormatInteger(t.Location, 15));
  }
  if (AlarmOn) {
    Files.OutputLine();
    Files.OutputLine("Alarm is Set at Time " + FormatFixed(AlarmTime, 1, 0));
  }
  if (!Machine.IsShared()) {
    Files.OutputLine();
    Files.OutputLine("Communication Link Delay: " + std::to_string(Options.CommDelay));
    Files.OutputLine(Options.CongestionOn ? "Congestion is On" : "Congestion is Off");
  }
}

} // namespace concurro
