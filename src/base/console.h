// The seam between a session and whoever is typing: read a line, write text, set a title.
// Implementations: the terminal, a scripted console for tests, the workbench's console window.
#pragma once
#include <string>
#include <string_view>

namespace concurro {

class TConsole {
public:
  virtual ~TConsole() = default;
  // Reads one line without its line end. False at the end of input.
  virtual bool ReadLine(std::string &line) = 0;
  virtual void Write(std::string_view text) = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual void Flush() {}

  void WriteLine(std::string_view text = {}) {
    Write(text);
    Write("\n");
  }
};

} // namespace concurro
