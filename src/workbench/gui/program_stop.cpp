// The workbench's SIGINT handling.
#include "workbench/gui/program_stop.h"

#include <atomic>
#include <csignal>

namespace concurro::gui {

namespace {

std::atomic<bool> StopRaised{false};

void OnInterrupt(int) {
  if (StopRaised.load()) return; // our own Stop, and no program was running to take it
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
}

} // namespace

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void StopRunningProgram() {
  // raise() returns only after the handler has run, in this thread.
  StopRaised.store(true);
  std::raise(SIGINT);
  StopRaised.store(false);
}

} // namespace concurro::gui
