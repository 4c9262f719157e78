// Ctrl+C while a program runs: SIGINT asks the running machine to stop as at a breakpoint.
#pragma once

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

} // namespace concurro
