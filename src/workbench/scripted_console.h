// A console for tests and batch runs: the input lines come from a string, everything written
// is kept as the transcript.
#pragma once
#include <string>

#include "base/console.h"

namespace concurro {

class TScriptedConsole : public TConsole {
public:
  explicit TScriptedConsole(std::string input = {});

  bool ReadLine(std::string &line) override;
  void Write(std::string_view text) override { TranscriptText.append(text); }
  void SetTitle(std::string_view title) override { TitleText = title; }

  const std::string &Transcript() const { return TranscriptText; }
  const std::string &Title() const { return TitleText; }
  // Input lines not read yet (a test can see that a command consumed its answer line).
  bool InputLeft() const { return Next < Input.size(); }

private:
  std::string Input;
  std::size_t Next = 0;
  std::string TranscriptText;
  std::string TitleText;
};

} // namespace concurro
