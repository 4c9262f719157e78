// Compile time of a program that fills the code table. The program is made here: one integer
// variable and as many "X := X + 1;" lines as the code table takes (found by compiling, so it
// follows the code the compiler emits), then the time per compile is measured and printed.
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/compiler.h"

namespace {

using namespace concurro;

class TSilentConsole : public TConsole {
public:
  bool ReadLine(std::string &line) override {
    line.clear();
    return false;
  }
  void Write(std::string_view) override {}
  void SetTitle(std::string_view) override {}
};

std::string MakeProgram(int statements) {
  std::string text = "PROGRAM FILLED;\nVAR X: INTEGER;\nBEGIN\n  X := 0";
  for (int i = 0; i < statements; ++i)
    text += ";\n  X := X + 1";
  text += "\nEND.\n";
  return text;
}

struct TCompileFigures {
  bool Compiled = false; // no compile error and no abort
  int CodeCount = 0;
  int Lines = 0;
};

TCompileFigures Compile(const std::string &text) {
  auto tables = std::make_unique<TCompilerTables>();
  std::istringstream source(text);
  std::ostringstream errors;
  TSilentConsole console;
  TCompiler compiler(*tables, source, errors, console);
  TCompileFigures figures;
  try {
    compiler.CompileProgram();
    figures.Compiled = !compiler.HasErrors();
  } catch (const TCompileAbort &) {
    figures.Compiled = false;
  }
  figures.CodeCount = tables->CodeCount;
  figures.Lines = tables->LineNumber;
  return figures;
}

} // namespace

int main() {
  // The largest statement count that still fits the code table.
  int low = 0, high = CodeCapacity;
  while (low < high) {
    int middle = (low + high + 1) / 2;
    if (Compile(MakeProgram(middle)).Compiled)
      low = middle;
    else
      high = middle - 1;
  }
  std::string program = MakeProgram(low);
  TCompileFigures figures = Compile(program);
  if (!figures.Compiled) {
    std::cerr << "the generated program does not compile\n";
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  int compiles = 0;
  Clock::time_point start = Clock::now();
  Clock::duration elapsed{};
  while (compiles < 2000 && elapsed < std::chrono::seconds(1)) {
    Compile(program);
    ++compiles;
    elapsed = Clock::now() - start;
  }
  double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count() / compiles;
  std::cout << "program: " << figures.Lines << " lines, " << program.size() << " characters\n"
            << "code table: " << figures.CodeCount << " of " << CodeCapacity << " instructions\n"
            << "compile: " << std::fixed << std::setprecision(3) << milliseconds
            << " ms per compile (" << compiles << " compiles)\n";
  return 0;
}
