// Integer and real cells: a cell is real because an instruction made it real, never because of
// the number in it. Each case is a small program whose output would differ if an integer of
// 32766 were taken for a real (or a real for an integer).
#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

// One case. Its declarations and body are spliced into a fixed program, and the whole output must
// equal Expected exactly, including the padding WRITE adds.
struct TValueCase {
  const char *Name;
  const char *Declarations; // after VAR
  const char *Body;         // the main program's statements
  const char *Expected;     // the program's output
};

// Most cases reach 32766 in an integer cell by arithmetic, then use it through another path: a
// loop count, an array element, a function result or a channel. For example, 32766 DIV 3 is 10922
// and 32766 MOD 4 is 2. Each unformatted boolean is printed right-aligned in ten characters, six
// spaces before TRUE.
const TValueCase ValueCases[] = {
    {"CountingPast32766", "I, N, S: INTEGER;",
     "N := 20000 * 2; S := 0; FOR I := 1 TO N DO S := S + 1; WRITE(S:1)", "40000"},
    {"SumAtTheMarkStaysInteger", "S: INTEGER;",
     "S := 32765; S := S + 1; WRITE(S:1, ' ', S + 1:1, ' ', S * 2:1)", "32766 32767 65532"},
    {"RealPlusInteger32766", "S: INTEGER; X: REAL;",
     "S := 32765; S := S + 1; X := 1.5; X := X + S; WRITE(X:1:1)", "32767.5"},
    {"IntegerStoredIntoReal", "S: INTEGER; X: REAL;",
     "S := 32765 + 1; X := S; X := X + 0.25; WRITE(X:1:2)", "32766.25"},
    {"Comparisons", "S: INTEGER; X: REAL;",
     "S := 32765 + 1; X := 32765.5 + 0.5; WRITE(S = X, S < X + 1, S = 32765 + 1, S > 32765)",
     "      TRUE      TRUE      TRUE      TRUE"},
    {"NegationAndDivision", "S: INTEGER;",
     "S := 32765 + 1; WRITE(-S:1, ' ', S DIV 3:1, ' ', S MOD 4:1)", "-32766 10922 2"},
    {"RealHolding32766", "X: REAL; S: INTEGER;",
     "X := 32765.5 + 0.5; S := TRUNC(X) + 1; WRITE(X:1:1, ' ', S:1, ' ', ROUND(X - 0.4) + 1:1)",
     "32766.0 32767 32767"},
    {"ArrayElementAndParameter", "A: ARRAY [1..3] OF INTEGER;",
     "A[2] := 32765 + 1; A[3] := TWICE(A[2]); WRITE(A[2] + 1:1, ' ', A[3]:1)", "32767 65532"},
    {"FunctionResult", "S: INTEGER;", "S := NEXTOF(32765) + 1; WRITE(S:1)", "32767"},
    {"RealFunctionsStayReal", "X: REAL;",
     "X := SQRT(4.0) + 32764; WRITE(X:1:1, ' ', ABS(-X) + 0.5:1:1)", "32766.0 32766.5"},
    {"IntegerAbsAndSquare", "S: INTEGER;",
     "S := -32765 - 1; WRITE(ABS(S) + 1:1, ' ', SQR(S) DIV S:1)", "32767 -32766"},
    {"ThroughAChannel", "CI: CHANNEL OF INTEGER; CR: CHANNEL OF REAL; S: INTEGER; X: REAL;",
     "CI := 32765 + 1; CR := 32765 + 1; S := CI; X := CR; WRITE(S + 1:1, ' ', X + 0.5:1:1)",
     "32767 32766.5"},
};

// These functions are declared in every generated program, even where a case does not call them.
// TWICE takes A[2] = 32766 by value and must return the integer 65532.
const char *ValueProcedures = R"(
FUNCTION TWICE(V: INTEGER): INTEGER;
BEGIN
  TWICE := V + V
END;
FUNCTION NEXTOF(V: INTEGER): INTEGER;
BEGIN
  NEXTOF := V + 1
END;
)";

class MachineValues : public testing::TestWithParam<TValueCase> {};

TEST_P(MachineValues, RealOnlyWhereARealWasMade) {
  const TValueCase &c = GetParam();
  TMachineFixture f;
  // For SumAtTheMarkStaysInteger this gives "PROGRAM V;\nVAR S: INTEGER;\n", then the two
  // functions, then the body between BEGIN and END.
  const std::string program = std::string("PROGRAM V;\nVAR ") + c.Declarations + "\n" +
                              ValueProcedures + "BEGIN\n  " + c.Body + "\nEND.\n";
  TMachine &m = f.StartProgram(program);
  m.MachineStatus = StatusRunning;
  m.Execute();
  // The message is shown only on a failure, naming the status the run stopped in instead of
  // ending.
  EXPECT_EQ(m.MachineStatus, StatusEnded) << StatusMessage(m.MachineStatus);
  EXPECT_EQ(f.Host.Output, c.Expected);
}

// Each case's Name becomes its test name, so names must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MachineValues, testing::ValuesIn(ValueCases),
                         [](const testing::TestParamInfo<TValueCase> &i) { return i.param.Name; });

} // namespace
} // namespace concurro
