// The scripted console: lines are split at LF; a CR before the LF is dropped, and a last line
// without LF still counts as a line.
#include "workbench/scripted_console.h"

namespace concurro {

TScriptedConsole::TScriptedConsole(std::string input) : Input(std::move(input)) {}

bool TScriptedConsole::ReadLine(std::string &line) {
  if (Next >= Input.size()) {
    line.clear();
    return false;
  }
  std::size_t end = Input.find('\n', Next);
  if (end == std::string::npos) end = Input.size();
  line.assign(Input, Next, end - Next);
  Next = end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

} // namespace concurro
