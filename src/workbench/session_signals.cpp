// The handlers behind InstallSessionSignalHandling. Only async-signal-safe work is done in a
// handler: an atomic store, the machine's stop request, and putting /dev/null in place of the
// standard input so that no read after the signal waits for the user.
#include "workbench/session_signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "machine/interrupt.h"

namespace concurro {

namespace {

std::atomic<int> TerminationSignal{0};

extern "C" void OnTerminationSignal(int signal) {
  TerminationSignal.store(signal);
  InterruptRunningMachine();
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    close(null);
  }
}

} // namespace

void InstallSessionSignalHandling() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // a console read in progress returns at once
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

int PendingTerminationSignal() {
  return TerminationSignal.load();
}

void FinishPendingTermination() {
  const int signal = TerminationSignal.load();
  if (signal == 0) return;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

} // namespace concurro
