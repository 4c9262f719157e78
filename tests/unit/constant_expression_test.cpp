// Integer constant expressions: * before + and -, operators of equal rank from the left, each
// operand with its own sign, 32-bit wrap-around; the same value in every place a constant is
// parsed, and the same value as the expression written in a statement.
#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

struct TConstantCase {
  const char *Expression;
  int32_t Value;
  const char *Statement = nullptr; // the same in a statement, where it is written otherwise
};

// N is 8, M is -3.
const TConstantCase ConstantCases[] = {
    {"10 - 3 - 2", 5},
    {"N * 2 + 1", 17},
    {"2 + 3 * 4 - 1", 13},
    {"-2 * 3 + 10", 4},
    {"7 - 2 * 3 * 2 - 1", -6},
    {"1 - -2 * M", -5, "1 - (-2) * M"},
    {"-N - N * -2", 8, "-N - N * (-2)"},
    {"+N", 8},
    {"20 - N - N + 1", 5},
    {"7 - 256 * 256 * 256 * 256", 7}, // 2^32 wraps around to 0
};

std::string RunProgram(TMachineFixture &f, const std::string &program) {
  TMachine &m = f.StartProgram(program);
  m.MachineStatus = StatusRunning;
  m.Execute();
  EXPECT_EQ(m.MachineStatus, StatusEnded) << StatusMessage(m.MachineStatus);
  return f.Host.Output;
}

TEST(ConstantExpressions, PrecedenceAndOrderAsInStatements) {
  for (const TConstantCase &c : ConstantCases) {
    SCOPED_TRACE(c.Expression);
    TMachineFixture f;
    const std::string program =
        std::string("PROGRAM K;\nCONST N = 8; M = -3; C = ") + c.Expression +
        ";\nVAR V: INTEGER;\nBEGIN\n  V := " + (c.Statement ? c.Statement : c.Expression) +
        ";\n  WRITE(C:1, ' ', V:1)\nEND.\n";
    const std::string value = std::to_string(c.Value);
    EXPECT_EQ(RunProgram(f, program), value + " " + value);
  }
}

// Array bounds, CASE labels and the ARCHITECTURE size are constants too.
TEST(ConstantExpressions, EveryPlaceAConstantIsParsed) {
  TMachineFixture f;
  const std::string output = RunProgram(f, R"(PROGRAM P;
ARCHITECTURE LINE(10 - 3 - 2);
CONST N = 8;
VAR A: ARRAY [10 - 3 - 2 .. N * 2 + 1] OF INTEGER; I: INTEGER;
BEGIN
  FOR I := 4 TO 6 DO
    CASE I OF
      10 - 3 - 2: WRITE('A');
      -2 * 3 + 10: WRITE('B');
      2 * 3: WRITE('C')
    END
END.
)");
  EXPECT_EQ(output, "BAC");
  EXPECT_EQ(f.Tables->TopologySize, 5);
  ASSERT_GE(f.Tables->ArrayCount, 1);
  EXPECT_EQ(f.Tables->Arrays[1].Low, 5);
  EXPECT_EQ(f.Tables->Arrays[1].High, 17);
}

} // namespace
} // namespace concurro
