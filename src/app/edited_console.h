// The console on an interactive terminal: lines are read through libedit, with editing keys,
// a history kept between sessions and Tab completion of command names. Ctrl+C discards the
// line being typed, or stops the run when the program waits in READ; Ctrl+D ends the input.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/terminal_console.h"

struct editline;
struct history;

namespace concurro {

class TEditedConsole : public TTerminalConsole {
public:
  TEditedConsole();
  ~TEditedConsole() override; // keeps the history
  TEditedConsole(const TEditedConsole &) = delete;
  TEditedConsole &operator=(const TEditedConsole &) = delete;

  bool ReadLine(std::string &line) override;
  void Write(std::string_view text) override;

  // What libedit's callbacks need.
  const char *PromptText() const { return Prompt.c_str(); }

private:
  void SaveHistory();

  editline *Editor = nullptr;
  history *History = nullptr;
  std::filesystem::path HistoryFile; // empty when there is no state folder
  std::string LastLine; // what was written since the last line end: the prompt of a read
  std::string Prompt;
};

// $XDG_STATE_HOME/concurro/history, or ~/.local/state/concurro/history; empty without either.
std::filesystem::path HistoryFilePath();

// Command names that start with `prefix` (any case), for Tab.
std::vector<std::string> CompleteCommand(std::string_view prefix);

} // namespace concurro
