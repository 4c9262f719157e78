// What the simulated computer is doing: STATUS (the process table), TIME (elapsed time and
// speedup), UTILIZATION (busy percentage per processor), PROFILE and the profile graph that
// the interpreter writes while it runs.
#include <algorithm>
#include <cmath>
#include <string>

#include "debugger/debugger.h"
#include "machine/number_format.h"

namespace concurro {

namespace {

constexpr int LastProcessor = ProcessorCount - 1;
constexpr int ProfileHeaderEvery = 20;
constexpr int SmallestProfileStep = 10;

// part / whole as a percentage truncated towards zero.
long Percent(double part, double whole) {
  const double v = std::trunc(part / whole * 100);
  return long(std::clamp(v, -1e9, 1e9)); // NaN and huge values cannot reach the conversion
}

// Starts the next profile interval of processors first..last (those not reached by the run are
// idle already).
void ClearProfileBusy(TMachine &machine, int first, int last) {
  for (int p = first; p <= last && size_t(p) < machine.Processors.size(); ++p)
    machine.Processors[size_t(p)].ProfileBusy = 0;
}

std::string_view StateWord(uint8_t status) {
  switch (status) {
  case ProcessReady: return "READY   ";
  case ProcessRunning: return "RUNNING ";
  case ProcessBlocked: return "BLOCKED ";
  case ProcessDelayed: return "DELAYED ";
  case ProcessSpinning: return "SPINNING";
  default: return "        ";
  }
}

} // namespace

// STATUS [p[:q]]: the live processes numbered p..q, in the order of the process list.
void TDebugger::StatusCommand() {
  if (!Machine.ProgramStarted) {
    Console.WriteLine("Must Run Program First");
    return;
  }
  int first = 0, last = Machine.ProcessCount - 1;
  if (Reader.ReadRange(first, last)) {
    Console.WriteLine("Error in Range");
    return;
  }
  if (!Reader.ExpectLineEnd()) return;
  Files.OutputLine("   PROCESS #   PROCEDURE   LINE NUMBER  STATUS   PROCESSOR");
  int32_t node = Machine.ProcessListHead;
  for (int32_t k = 0; k < Machine.ProcessListLength; ++k) {
    if (node < 0 || node >= Machine.ProcessCount) break;
    const TProcess &p = Machine.Processes[size_t(node)];
    node = p.Next;
    if (p.Number < first || p.Number > last || p.Status == ProcessTerminated) continue;
    // The current process has not executed its next instruction yet; the others stand just
    // after the instruction they executed last.
    const int32_t address = p.Number == Machine.CurrentProcess ? p.Pc : p.Pc - 1;
    Files.OutputLine("       " + std::to_string(p.Number) + "        " +
                     NameText(Machine.ProcedureName(p)) +
                     FormatInteger(Machine.LineOfCode(address), 8) + "      " +
                     std::string(StateWord(p.Status)) + FormatInteger(p.Processor, 6));
  }
}

// TIME: elapsed time, processors used and speedup since the start and since the last break.
// Before the first RUN the machine's clocks are still 0.
void TDebugger::TimeCommand() {
  if (!Reader.ExpectLineEnd()) return;
  const double clock = Machine.Clock;
  Files.OutputLine("Since Start of Program:");
  Files.OutputLine("     Elapsed Time:  " + FormatFixed(clock, 1, 0));
  Files.OutputLine("     Number of Processors Used:  " + std::to_string(Machine.ProcessorsUsed));
  if (clock > 0) {
    Files.OutputLine("     Speedup:  " + FormatFixed(Machine.SeqTime / clock, 6, 2));
    Files.OutputLine();
  }
  if (ClockAtBreak != 0) {
    const double e = clock - ClockAtBreak;
    const double w = Machine.SeqTime - SeqTimeAtBreak;
    Files.OutputLine("Since Last Breakpoint:");
    Files.OutputLine("     Elapsed Time:  " + FormatFixed(e, 1, 0));
    if (e > 0) Files.OutputLine("     Speedup:  " + FormatFixed(w / e, 6, 2));
  }
}

// UTILIZATION [p[:q]]: busy percentages of processors p..q; without an upper end below the
// last processor, only the processors used in this run.
// UTILIZATION CSV [p[:q]] (or any UTILIZATION under --csv): the same figures as comma-separated
// values.
void TDebugger::UtilizationCommand() {
  int first = 0, last = LastProcessor;
  bool csv = CsvReports;
  Reader.SkipBlanks();
  const int start = Reader.Position;
  if (Reader.ReadWord() && Reader.Word == MakeName("CSV")) {
    csv = true;
  } else if (Reader.Position != start) {
    Console.WriteLine("Error in Processor Range");
    return;
  }
  if (Reader.ReadRange(first, last) || first < 0 || last > LastProcessor) {
    Console.WriteLine("Error in Processor Range");
    return;
  }
  if (!Reader.ExpectLineEnd()) return;
  const double e = Machine.Clock - ClockAtBreak;
  if (csv) {
    Files.OutputLine("processor,since_start,since_last_break");
  } else {
    Files.OutputLine("                  PERCENT UTILIZATION");
    Files.OutputLine("PROCESSOR    SINCE START    SINCE LAST BREAK");
  }
  for (int p = first; p <= last; ++p) {
    const TProcessor &r = Machine.ProcessorRecord(p);
    if (last == LastProcessor && r.State == ProcessorNeverUsed) continue;
    long sinceStart = 0, sinceBreak = 0;
    // Before the first RUN nothing has run: every processor shows 0.
    if (Machine.ProgramStarted) {
      sinceStart = Machine.Clock == 0 ? 100 : Percent(r.BusyTime, Machine.Clock);
      sinceBreak = e > 0 ? std::min(100L, Percent(r.BusySinceBreak, e)) : 100;
    }
    if (csv)
      Files.OutputLine(std::to_string(p) + "," + std::to_string(sinceStart) + "," +
                       std::to_string(sinceBreak));
    else
      Files.OutputLine(FormatInteger(p, 6) + "    " + FormatInteger(sinceStart, 9) + "     " +
                       FormatInteger(sinceBreak, 12));
  }
}

// PROFILE [CSV] p:q t: a profile line for processors p..q every t time units, as a graph or
// as comma-separated values. PROFILE OFF.
void TDebugger::ProfileCommand() {
  bool csv = CsvReports;
  if (Reader.ReadWord() && Reader.Word == MakeName("CSV")) {
    csv = true;
    Reader.ReadWord();
  }
  if (Reader.Word != BlankName) {
    if (Reader.Word != MakeName("OFF")) {
      Console.WriteLine("Error in Command");
      return;
    }
    ProfileOn = false;
    Console.WriteLine();
    return;
  }
  // A failed PROFILE leaves the profile off.
  ProfileOn = false;
  ProfileFirst = -1;
  bool malformed = false;
  for (;;) {
    Reader.SkipBlanks();
    if (Reader.EndOfLine) {
      if (Reader.InputEnded()) return;
      Console.Write("Process Range: ");
      Console.Flush();
      Reader.ReadLine();
      Reader.SkipBlanks();
      if (Reader.EndOfLine) continue; // an empty answer asks again
    }
    // The line holds a range now: -1 from it is a range below 0, not "no range yet".
    malformed = Reader.ReadRange(ProfileFirst, ProfileLast);
    break;
  }
  if (malformed || ProfileFirst < 0 || ProfileLast > LastProcessor) {
    Console.WriteLine("Error in Range");
    return;
  }
  if (ProfileLast - ProfileFirst >= ProfileColumns) {
    Console.WriteLine("Maximum of 40 Processes Allowed in Profile");
    return;
  }
  const int t = Reader.ReadNumberArgument("Time Step:");
  ProfileStep = t;
  if (t < 0) {
    Console.WriteLine("Not Valid Time Step");
    return;
  }
  if (t < SmallestProfileStep) {
    Console.WriteLine("Minimum Time Step is 10");
    return;
  }
  if (!Reader.ExpectLineEnd()) return;
  ProfileOn = true;
  ProfileCsv = csv;
  Console.WriteLine();
}

// One line of the profile graph, two characters per processor, with a header of the interval's
// start time and a processor scale before every 20 lines.
void TDebugger::WriteProfileLine() {
  const int first = std::clamp(ProfileFirst, 0, LastProcessor);
  const int last = std::clamp(ProfileLast, 0, LastProcessor);
  if (ProfileCsv) {
    // One row per interval: its start time and each processor's busy percentage in it
    // (empty for a processor not used yet).
    if (ProfileLineCount == 0) {
      std::string header = "time";
      for (int p = first; p <= last; ++p)
        header += ",processor_" + std::to_string(p);
      Files.GraphLine(header);
      ProfileLineCount = 1;
    }
    std::string row = FormatFixed(NextProfileTime - ProfileStep, 1, 0);
    for (int p = first; p <= last; ++p) {
      const TProcessor &r = Machine.ProcessorRecord(p);
      row += ",";
      if (r.State != ProcessorNeverUsed)
        row += FormatFixed(100 * r.ProfileBusy / ProfileStep, 1, 0);
    }
    ClearProfileBusy(Machine, first, last);
    Files.GraphLine(row);
    NextProfileTime += ProfileStep;
    return;
  }
  if (ProfileLineCount == 0) {
    Files.GraphLine("TIME: " + FormatFixed(NextProfileTime - ProfileStep, 1, 0));
    // Labels below 10 end in their processor's column, the others start there.
    std::string scale = first < 10 ? std::to_string(first) : " ";
    for (int i = 1; i <= 4 - first % 5; ++i) {
      const int p = first + i;
      scale += p < 10 && p <= last ? FormatInteger(p, 2) : "  ";
    }
    for (int p = first + 1; p <= last; ++p) {
      if (p % 5 != 0) continue;
      scale += p < 10 ? FormatInteger(p, 2) + std::string(8, ' ')
                      : FormatInteger(p, 3) + std::string(7, ' ');
    }
    Files.GraphLine(scale);
  }
  std::string line;
  for (int p = first; p <= last; ++p) {
    const TProcessor &r = Machine.ProcessorRecord(p);
    const double v = r.ProfileBusy / ProfileStep;
    line += r.State == ProcessorNeverUsed ? ' '
            : v < 0.25                    ? '.'
            : v < 0.5                     ? '-'
            : v < 0.75                    ? '+'
                                          : '*';
    line += ' ';
  }
  ClearProfileBusy(Machine, first, last);
  Files.GraphLine(line);
  ProfileLineCount = (ProfileLineCount + 1) % ProfileHeaderEvery;
  NextProfileTime += ProfileStep;
}

} // namespace concurro
