// A generator of well-formed Concurro programs driven by fuzzer bytes: an architecture, records,
// pointers, arrays, channels and a spinlock, a recursive function and a procedure, and a main
// body of nested statements and expressions of every kind the language has, sequential and
// parallel (FORK/JOIN, FORALL with GROUPING and placement, ports, locks, DURATION). Every
// program compiles without errors; what it does when it runs is up to the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

namespace concurro::fuzzing {

class TProgramGenerator {
public:
  explicit TProgramGenerator(FuzzedDataProvider &data) : Data(data) {}
  std::string Generate();

private:
  // Statements and expressions nest at most this deep; a program has at most MaxStatements.
  static constexpr int MaxDepth = 4;
  static constexpr int MaxStatements = 60;

  void Statement(int depth, bool inProcess);
  void LocalLoop();
  void StatementList(int depth, bool inProcess, int most);
  std::string LoopVariable(int depth) const { return "I" + std::to_string(depth); }
  std::string IntExpression(int depth);
  std::string RealExpression(int depth);
  std::string BoolExpression(int depth);
  std::string IntVariable();
  std::string SmallInteger(int most) {
    return std::to_string(Data.ConsumeIntegralInRange(0, most));
  }
  void Line(const std::string &text);

  FuzzedDataProvider &Data;
  std::string Text;
  std::string Indent;
  int Statements = 0;
  bool HasFunction = true;
};

} // namespace concurro::fuzzing
