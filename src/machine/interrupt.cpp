// The SIGINT handler behind TInterruptGuard. A signal belongs to the whole process, so the
// machine it stops is the one thing kept outside any object.
#include "machine/interrupt.h"

#include <atomic>
#include <csignal>

#include "machine/machine.h"

namespace concurro {

namespace {

std::atomic<TMachine *> InterruptTarget{nullptr};
std::atomic<TInterruptPoll> PollFunction{nullptr};
struct sigaction PreviousAction;

extern "C" void OnInterrupt(int) {
  InterruptRunningMachine();
}

} // namespace

void InterruptRunningMachine() {
  if (TMachine *machine = InterruptTarget.load()) machine->RequestStop();
}

bool MachineIsRunning() {
  return InterruptTarget.load() != nullptr;
}

void SetInterruptPoll(TInterruptPoll poll) {
  PollFunction.store(poll);
}

TInterruptPoll InterruptPoll() {
  return PollFunction.load();
}

TInterruptGuard::TInterruptGuard(TMachine &machine) : Previous(InterruptTarget.exchange(&machine)) {
  if (Previous) return; // an outer guard has installed the handler already
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART; // a console read in progress goes on; the stop follows it
  sigaction(SIGINT, &action, &PreviousAction);
}

TInterruptGuard::~TInterruptGuard() {
  InterruptTarget.store(Previous);
  if (!Previous) sigaction(SIGINT, &PreviousAction, nullptr);
}

} // namespace concurro
