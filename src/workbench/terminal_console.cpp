// The terminal console: prompts are flushed before a line is read, a CR before the line end is
// dropped (CRLF input gives the same lines), and the title is set through the xterm escape.
#include "workbench/terminal_console.h"

#include <istream>
#include <ostream>
#include <unistd.h>

#include "machine/program_input.h"
#include "workbench/session_signals.h"

namespace concurro {

TTerminalConsole::TTerminalConsole(std::istream &in, std::ostream &out, bool isTerminal)
    : In(in), Out(out), IsTerminal(isTerminal) {}

bool TTerminalConsole::ReadLine(std::string &line) {
  Out.flush();
  // After SIGTERM or SIGHUP no further line is read, not even one already buffered.
  if (PendingTerminationSignal() != 0) {
    line.clear();
    return false;
  }
  // A line is kept only as far as a program could read it, however long it runs.
  return ReadBoundedLine(In, line);
}

void TTerminalConsole::Write(std::string_view text) {
  Out.write(text.data(), std::streamsize(text.size()));
}

TTerminalConsole::~TTerminalConsole() {
  if (!TitleSaved) return;
  Out << "\033[23;0t"; // xterm: pop the saved title
  Out.flush();
}

void TTerminalConsole::SetTitle(std::string_view title) {
  // A pipe or file receives only the session's own text, so transcripts stay exact.
  if (!IsTerminal) return;
  if (!TitleSaved) Out << "\033[22;0t"; // xterm: push the title the terminal has now
  TitleSaved = true;
  Out << "\033]0;" << title << '\007';
  Out.flush();
}

void TTerminalConsole::Flush() {
  Out.flush();
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

} // namespace concurro
