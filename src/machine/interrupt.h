// Ctrl+C while a program runs: SIGINT asks the running machine to stop as at a breakpoint.
// Where there are neither signals nor threads (the browser page), a poll function that the
// running machine calls now and then delivers the Stop instead.
#pragma once
#include <cstdint>

namespace concurro {

class TMachine;

// While alive, SIGINT stops `machine` (status Stopped, with the stop report) instead of ending
// the process; the previous handling of SIGINT comes back when it ends.
class TInterruptGuard {
public:
  explicit TInterruptGuard(TMachine &machine);
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard &) = delete;
  TInterruptGuard &operator=(const TInterruptGuard &) = delete;

private:
  TMachine *Previous;
};

// Stops the machine that runs under a TInterruptGuard, as SIGINT does; nothing when none runs.
// For a Stop command of a window whose session runs on another thread.
void InterruptRunningMachine();
// True while a machine runs under a TInterruptGuard (a console read now is a program's READ).
bool MachineIsRunning();

// A running machine calls `poll` about once every PollInstructions instructions, so that a host
// sharing the machine's thread with its user interface can hand over output and call
// InterruptRunningMachine. nullptr (the default) switches the calls off; the poll never changes
// what the machine does.
using TInterruptPoll = void (*)();
constexpr uint64_t PollInstructions = uint64_t(1) << 20;
void SetInterruptPoll(TInterruptPoll poll);
TInterruptPoll InterruptPoll();

} // namespace concurro
