// What the harnesses share: a console fed from a string that keeps nothing it is given, and a
// whole compile-and-run session (or its debugger part alone) over work files kept in memory.
#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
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

// The tables of a program compiled once, for harnesses that run many sessions on one program.
// Throws std::logic_error if it does not compile without errors.
inline std::unique_ptr<TCompilerTables> CompileOnce(std::string_view editorText) {
  TMemoryWorkFiles memory{{std::string(SourceWorkFile), TWorkFiles::SourceText(editorText)}};
  TFuzzConsole console({});
  TWorkFiles files("fuzz", console, &memory);
  files.Open();
  auto tables = std::make_unique<TCompilerTables>();
  TCompiler compiler(*tables, files.Source(), files.ErrorFile(), console);
  compiler.CompileProgram();
  if (compiler.HasErrors()) throw std::logic_error("the harness's program does not compile");
  return tables;
}

// A session on a text compiled before into tables: the debugger on the console input, over work
// files kept in memory.
inline void RunDebuggerInMemory(const TCompilerTables &tables, std::string_view editorText,
                                std::string_view consoleInput, std::string_view inputFile = {}) {
  TMemoryWorkFiles memory{{std::string(SourceWorkFile), TWorkFiles::SourceText(editorText)}};
  if (!inputFile.empty()) memory[std::string(InputWorkFile)] = std::string(inputFile);
  TFuzzConsole console(consoleInput);
  try {
    TCompileSession session(console, "fuzz", {}, &memory);
    session.RunCompiled(tables);
  } catch (const TWorkFileError &) {
  }
}

} // namespace concurro::fuzzing
