// What the harnesses share: a console fed from a string that keeps nothing it is given, and a
// whole compile-and-run session over work files kept in memory.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "workbench/session.h"
#include "workbench/work_files.h"

namespace concurro::fuzzing {

class TFuzzConsole : public TConsole {
public:
  explicit TFuzzConsole(std::string_view input) : Input(input) {}
  bool ReadLine(std::string &line) override {
    if (Next >= Input.size()) return false;
    std::size_t end = Input.find('\n', Next);
    if (end == std::string_view::npos) end = Input.size();
    line.assign(Input.substr(Next, end - Next));
    Next = end + 1;
    return true;
  }
  void Write(std::string_view text) override { Written += text.size(); }
  void SetTitle(std::string_view) override {}
  std::size_t Written = 0;

private:
  std::string_view Input;
  std::size_t Next = 0;
};

// Compiles the editor text and, without errors, runs the debugger on the console input, all in
// memory. A compiler abort or a work file error ends it as it ends a session.
inline void RunSessionInMemory(std::string_view editorText, std::string_view consoleInput,
                               std::string_view inputFile = {}) {
  TMemoryWorkFiles memory{{std::string(SourceWorkFile), TWorkFiles::SourceText(editorText)}};
  if (!inputFile.empty()) memory[std::string(InputWorkFile)] = std::string(inputFile);
  TFuzzConsole console(consoleInput);
  try {
    TCompileSession session(console, "fuzz", {}, &memory);
    session.Run();
  } catch (const TCompileAbort &) {
  } catch (const TWorkFileError &) {
  }
}

} // namespace concurro::fuzzing
