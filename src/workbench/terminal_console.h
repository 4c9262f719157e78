// The console on a terminal or a pipe: lines from an input stream, text to an output stream.
#pragma once
#include <iosfwd>

#include "base/console.h"

namespace concurro {

class TTerminalConsole : public TConsole {
public:
  // isTerminal: whether the output is a terminal, which alone may receive the title escape.
  TTerminalConsole(std::istream &in, std::ostream &out, bool isTerminal);
  // Gives the terminal back the title it had before SetTitle.
  ~TTerminalConsole() override;
  TTerminalConsole(const TTerminalConsole &) = delete;
  TTerminalConsole &operator=(const TTerminalConsole &) = delete;

  bool ReadLine(std::string &line) override;
  void Write(std::string_view text) override;
  void SetTitle(std::string_view title) override;
  void Flush() override;

private:
  std::istream &In;
  std::ostream &Out;
  bool IsTerminal;
  bool TitleSaved = false;
};

// True when the process's standard output is a terminal.
bool StandardOutputIsTerminal();

} // namespace concurro
