// Run-time error messages and the termination report written when a run ends.
#include "machine/machine.h"
#include "machine/number_format.h"

namespace concurro {

// Maps a machine status to the text that the halt line and the batch record show. Any status
// without an entry here, such as a normal end, deadlock or a stop, gives the empty string.
std::string_view StatusMessage(int status) {
  switch (status) {
  case StatusDivisionByZero: return "DIVISION BY 0";
  case StatusInvalidIndex: return "INVALID INDEX";
  case StatusStackOverflow: return "EXPRESSION EVALUATION OVERFLOW";
  case StatusTooMuchOutput: return "TOO MUCH OUTPUT";
  case StatusLineTooLong: return "LINE TOO LONG";
  case StatusReadPastEnd: return "READING PAST END OF FILE";
  case StatusInvalidCharacter: return "INVALID CHARACTER";
  case StatusStorageOverflow: return "STORAGE OVERFLOW";
  case StatusIllegalGroupSize: return "ILLEGAL GROUP SIZE";
  case StatusIllegalReference: return "ILLEGAL MEMORY REFERENCE";
  case StatusSpinlockInMulticomputer: return "USE OF SPINLOCK IN MULTICOMPUTER";
  case StatusUndefinedCase: return "UNDEFINED CASE";
  case StatusTooManyChannels: return "TOO MANY CHANNELS OPEN";
  case StatusChannelOverflow: return "CHANNEL BUFFER OVERFLOW";
  case StatusTooManyProcesses: return "TOO MANY PROCESSES";
  case StatusInvalidProcessor: return "INVALID PROCESSOR NUMBER";
  case StatusNonlocalReference: return "REFERENCE TO A NONLOCAL VARIABLE";
  case StatusInvalidNumber: return "INPUT IS NOT A NUMBER";
  default: return "";
  }
}

void TMachine::WriteTerminationReport() {
  Host.WriteConsole("\n");
  // A normal end or a deadlock writes no halt line; every other final status is reported as an
  // error in the process that was current when the run ended.
  if (MachineStatus != StatusEnded && MachineStatus != StatusDeadlock) {
    const TProcess &p = Processes[size_t(CurrentProcess)];
    // The line is looked up at the address just below the process's program counter.
    Host.WriteConsole("*** HALT AT " + std::to_string(LineOfCode(p.Pc - 1)) + " IN PROCESS " +
                      std::to_string(p.Number) + " BECAUSE OF " +
                      std::string(StatusMessage(MachineStatus)) + "\n");
    Host.WriteConsole("\n");
  }
  // Only when program output goes to a file does a blank line separate it from the summary; on the
  // console, the newline written above already does this.
  if (Host.OutputToFile()) Host.WriteOutput("\n");
  // The parallel time is the main program's process clock, Processes[0].Time, while the sequential
  // time is SeqTime.
  const double parallel = Processes[0].Time;
  Host.WriteOutput("SEQUENTIAL EXECUTION TIME: " + FormatFixed(SeqTime, 1, 0) + "\n");
  Host.WriteOutput("PARALLEL EXECUTION TIME: " + FormatFixed(parallel, 1, 0) + "\n");
  // Speedup is left out when the parallel time is 0, so nothing is divided by zero. For example,
  // SeqTime 120 over a parallel time of 40 prints 3.00 in a field of width 6.
  if (parallel != 0) Host.WriteOutput("SPEEDUP:  " + FormatFixed(SeqTime / parallel, 6, 2) + "\n");
  Host.WriteOutput("NUMBER OF PROCESSORS USED: " + std::to_string(ProcessorsUsed) + "\n");
}

} // namespace concurro
