// The program generator.
#include "program_generator.h"

namespace concurro::fuzzing {

namespace {

// Each entry pairs an ARCHITECTURE keyword with the largest size Generate may give it; the size is
// drawn from 1 to LargestSize.
struct TArchitecture {
  const char *Name;
  int LargestSize;
};
// Generate draws an index from 0 to 7, so this table must keep eight entries, or that range must
// change with it.
constexpr TArchitecture Architectures[] = {
    {"SHARED", 512}, {"FULLCONNECT", 16}, {"HYPERCUBE", 5}, {"LINE", 16},
    {"MESH2", 5},    {"MESH3", 3},        {"RING", 16},     {"TORUS", 5},
};

} // namespace

// Every line ends in its newline. Callers that need a separator after a statement insert it just
// before the last character of Text, so nothing may be written after that newline.
void TProgramGenerator::Line(const std::string &text) {
  Text += Indent + text + "\n";
}

// The result is always one of the integer places Generate declares. The index of A is a constant
// from 1 to 4, which stays inside A's bounds.
std::string TProgramGenerator::IntVariable() {
  switch (Data.ConsumeIntegralInRange(0, 5)) {
  case 0: return "X";
  case 1: return "Y";
  case 2: return "Z";
  case 3: return "A[" + std::to_string(Data.ConsumeIntegralInRange(1, 4)) + "]";
  case 4: return "N1.V";
  default: return "Q^.V";
  }
}

// At MaxDepth, or once the bytes run out, the result is a constant of at most 9. Every nested call
// passes depth + 1, so recursion ends. An expression started at depth 0 nests at most four levels.
std::string TProgramGenerator::IntExpression(int depth) {
  if (depth >= MaxDepth || Data.remaining_bytes() == 0) return SmallInteger(9);
  switch (Data.ConsumeIntegralInRange(0, 14)) {
  case 0: return SmallInteger(32765);
  case 1: return SmallInteger(20);
  case 2: return IntVariable();
  // The range 0..MaxDepth names I0 to I4, the five loop counters Generate declares.
  case 3: return LoopVariable(Data.ConsumeIntegralInRange(0, MaxDepth));
  case 4: return "A[" + IntExpression(depth + 1) + "]";
  case 5: {
    static const char *const operators[] = {" + ", " - ", " * ", " DIV ", " MOD "};
    const char *op = operators[Data.ConsumeIntegralInRange(0, 4)];
    return "(" + IntExpression(depth + 1) + op + IntExpression(depth + 1) + ")";
  }
  case 6: return "(-" + IntExpression(depth + 1) + ")";
  case 7: return "ABS(" + IntExpression(depth + 1) + ")";
  case 8: return "SQR(" + IntExpression(depth + 1) + ")";
  // F recurses once per unit of a positive argument, so the argument is taken MOD 9 to keep the
  // recursion short. While the bodies of F and P are being built, HasFunction is false and a
  // constant stands here instead.
  case 9: return HasFunction ? "F(" + IntExpression(depth + 1) + " MOD 9)" : SmallInteger(9);
  case 10: return "TRUNC(" + RealExpression(depth + 1) + ")";
  case 11: return "ROUND(" + RealExpression(depth + 1) + ")";
  case 12: return "ORD(" + BoolExpression(depth + 1) + ")";
  case 13: return "(" + IntExpression(depth + 1) + " + 1)";
  default: return "ORD(CH)";
  }
}

// Case 0 joins two draws into a literal: bytes giving 12 and 5 yield "12.5". Case 4 brings an
// integer expression into a real one.
std::string TProgramGenerator::RealExpression(int depth) {
  if (depth >= MaxDepth || Data.remaining_bytes() == 0) return "R1";
  switch (Data.ConsumeIntegralInRange(0, 8)) {
  case 0: return SmallInteger(999) + "." + SmallInteger(99);
  case 1: return Data.ConsumeBool() ? "R2" : "N1.R";
  case 2: return "CLOCK";
  case 3: {
    static const char *const operators[] = {" + ", " - ", " * ", " / "};
    const char *op = operators[Data.ConsumeIntegralInRange(0, 3)];
    return "(" + RealExpression(depth + 1) + op + RealExpression(depth + 1) + ")";
  }
  case 4: return "(" + IntExpression(depth + 1) + " * 1.5)";
  case 5: return "SQRT(ABS(" + RealExpression(depth + 1) + "))";
  case 6: return "SIN(" + RealExpression(depth + 1) + ")";
  case 7: return "EXP(" + RealExpression(depth + 1) + ")";
  default: return "SEQTIME";
  }
}

// The fallback and the last case use only names that are always declared (B1, Q), so a cut-off
// expression still compiles.
std::string TProgramGenerator::BoolExpression(int depth) {
  if (depth >= MaxDepth || Data.remaining_bytes() == 0) return "B1";
  switch (Data.ConsumeIntegralInRange(0, 6)) {
  case 0: {
    static const char *const relations[] = {" < ", " <= ", " = ", " <> ", " > ", " >= "};
    const char *op = relations[Data.ConsumeIntegralInRange(0, 5)];
    return "(" + IntExpression(depth + 1) + op + IntExpression(depth + 1) + ")";
  }
  case 1: return "(" + RealExpression(depth + 1) + " < " + RealExpression(depth + 1) + ")";
  case 2: return "NOT " + BoolExpression(depth + 1);
  case 3: return "(" + BoolExpression(depth + 1) + " AND " + BoolExpression(depth + 1) + ")";
  case 4: return "(" + BoolExpression(depth + 1) + " OR " + BoolExpression(depth + 1) + ")";
  case 5: return "ODD(" + IntExpression(depth + 1) + ")";
  default: return Data.ConsumeBool() ? "TRUE" : "(Q = NIL)";
  }
}

// Draws 1 to `most` statements and separates them with semicolons. With count 3, semicolons follow
// the first and second statements only. Each semicolon is inserted before the newline of that
// statement's last line, which may be a line of a nested statement. The indent added here must be
// removed by exactly two characters.
void TProgramGenerator::StatementList(int depth, bool inProcess, int most) {
  const int count = Data.ConsumeIntegralInRange(1, most);
  Line("BEGIN");
  Indent += "  ";
  for (int i = 0; i < count; ++i) {
    Statement(depth, inProcess);
    if (i + 1 < count) Text.insert(Text.size() - 1, ";");
  }
  Indent.resize(Indent.size() - 2);
  Line("END");
}

// A process's busy loop on its own variable, which the machine may run ahead of the clock.
void TProgramGenerator::LocalLoop() {
  // Callers declare the process's own T just before calling this, so the loop never touches shared
  // variables. The bound is 0 to 300; if T already starts at or above it, the body never runs.
  if (Data.ConsumeBool())
    Line("  WHILE T < " + std::to_string(Data.ConsumeIntegralInRange(0, 300)) + " DO T := T + 1;");
}

// Every call counts toward MaxStatements. Past that cap, at MaxDepth, or with no bytes left, a
// single assignment is emitted, so generation always ends.
void TProgramGenerator::Statement(int depth, bool inProcess) {
  ++Statements;
  if (depth >= MaxDepth || Statements >= MaxStatements || Data.remaining_bytes() == 0) {
    Line(IntVariable() + " := " + IntExpression(MaxDepth - 1));
    return;
  }
  // A structured statement at depth d counts with Id. Its body is generated at d + 1 and assigns
  // only deeper counters or the places from IntVariable, so it never changes this counter. Depths
  // reaching here are 0 to 3, giving I0 to I3.
  const std::string loop = LoopVariable(depth);
  switch (Data.ConsumeIntegralInRange(0, 25)) {
  case 0: Line(IntVariable() + " := " + IntExpression(0)); break;
  case 1:
    Line((Data.ConsumeBool() ? "R1" : "N1.R") + std::string(" := ") + RealExpression(0));
    break;
  case 2: Line("B1 := " + BoolExpression(0)); break;
  case 3: Line("WRITELN(" + IntExpression(1) + ", " + RealExpression(1) + ":9:2, B1)"); break;
  case 4: Line("WRITE(" + IntExpression(1) + ":4, ' ', CH)"); break;
  case 5:
    Line("IF " + BoolExpression(0) + " THEN");
    Indent += "  ";
    Statement(depth + 1, inProcess);
    Indent.resize(Indent.size() - 2);
    if (Data.ConsumeBool()) {
      Line("ELSE");
      Indent += "  ";
      Statement(depth + 1, inProcess);
      Indent.resize(Indent.size() - 2);
    }
    break;
  // The bounds are 0..3 and 0..6; a DOWNTO whose start is below its end runs zero times.
  case 6:
    Line("FOR " + loop + " := " + SmallInteger(3) + (Data.ConsumeBool() ? " TO " : " DOWNTO ") +
         SmallInteger(6) + " DO");
    Indent += "  ";
    Statement(depth + 1, inProcess);
    Indent.resize(Indent.size() - 2);
    break;
  // The counter starts at 0 and is raised at the top of each pass, so the loop runs at most the
  // bound (0 to 8) times. The resize by four undoes both indent steps.
  case 7:
    Line("BEGIN " + loop + " := 0;");
    Line("WHILE " + loop + " < " + SmallInteger(8) + " DO");
    Indent += "  ";
    Line("BEGIN");
    Line("  " + loop + " := " + loop + " + 1;");
    Indent += "  ";
    Statement(depth + 1, inProcess);
    Indent.resize(Indent.size() - 4);
    Line("END END");
    break;
  // The body runs at least once, and the loop ends at the latest when the counter reaches its
  // bound of 0 to 8.
  case 8:
    Line("BEGIN " + loop + " := 0;");
    Line("REPEAT");
    Indent += "  ";
    Line(loop + " := " + loop + " + 1;");
    Statement(depth + 1, inProcess);
    Indent.resize(Indent.size() - 2);
    Line("UNTIL (" + loop + " >= " + SmallInteger(8) + ") OR " + BoolExpression(1) + " END");
    break;
  case 9:
    // ABS(...) MOD 3 selects one of the three labels emitted below. Only labels 0 and 1 are
    // followed by a semicolon.
    Line("CASE ABS(" + IntExpression(1) + ") MOD 3 OF");
    for (int label = 0; label < 3; ++label) {
      Indent += "  ";
      Line(std::to_string(label) + ":");
      Indent += "  ";
      Statement(depth + 1, inProcess);
      if (label < 2) Text.insert(Text.size() - 1, ";");
      Indent.resize(Indent.size() - 4);
    }
    Line("END");
    break;
  case 10: StatementList(depth + 1, inProcess, 4); break;
  case 11:
    // FORK and FORALL bodies run as processes; the main body joins what it forked.
    Line("FORK (@ " + IntExpression(2) + ")");
    Indent += "  ";
    if (Data.ConsumeBool()) {
      Line("VAR T: INTEGER;");
      Line("BEGIN");
      Line("  T := " + IntExpression(2) + ";");
      LocalLoop();
      Indent += "  ";
      Statement(depth + 1, true);
      Indent.resize(Indent.size() - 2);
      Line("END");
    } else {
      Statement(depth + 1, true);
    }
    Indent.resize(Indent.size() - 2);
    break;
  case 12: Line("JOIN"); break;
  case 13: {
    // The bounds are 0..3 to 0..9. The port form takes the counter MOD 4, and since the counter is
    // never negative this lands in 0..3, matching S.
    std::string head = "FORALL " + loop + " := " + SmallInteger(3) + " TO " + SmallInteger(9);
    if (Data.ConsumeBool())
      head += " GROUPING " + std::to_string(Data.ConsumeIntegralInRange(1, 4));
    Line(head + " DO");
    Indent += "  ";
    std::string placement;
    switch (Data.ConsumeIntegralInRange(0, 3)) {
    case 0: break;
    case 1: placement = "(@ " + loop + ") "; break;
    case 2: placement = "(@ " + IntExpression(2) + ") "; break;
    default: placement = "(@ " + loop + " MOD 4 PORT S[" + loop + " MOD 4]) "; break;
    }
    Line(placement + "VAR T: INTEGER;");
    Line("BEGIN");
    Line("  T := " + loop + ";");
    LocalLoop();
    Indent += "  ";
    Statement(depth + 1, true);
    Indent.resize(Indent.size() - 2);
    Line("END");
    Indent.resize(Indent.size() - 2);
    break;
  }
  case 14: Line("C := " + IntExpression(1)); break;
  case 15: Line(IntVariable() + " := C"); break;
  // The constant index 0 to 3 stays within S's bounds.
  case 16: Line("S[" + SmallInteger(3) + "] := " + IntExpression(1)); break;
  case 17: Line("Z := S[" + SmallInteger(3) + "]"); break;
  case 18:
    // The semicolon is added after the nested statement's last line so that UNLOCK(L) follows it
    // as a separate statement.
    Line("BEGIN LOCK(L);");
    Statement(depth + 1, inProcess);
    Text.insert(Text.size() - 1, ";");
    Line("UNLOCK(L) END");
    break;
  case 19: Line("DURATION(" + IntExpression(1) + ")"); break;
  // The new node's NEXT points back to the node itself.
  case 20: Line("BEGIN NEW(Q); Q^.NEXT := Q; Q^.V := " + IntExpression(1) + " END"); break;
  case 21:
    Line("WITH N1 DO BEGIN V := " + IntExpression(1) + "; R := " + RealExpression(1) + " END");
    break;
  case 22: Line("P(" + IntVariable() + ", " + IntExpression(1) + ")"); break;
  case 23: Line("IF Q <> NIL THEN BEGIN DISPOSE(Q); Q := NIL END"); break;
  case 24: Line("READ(" + (Data.ConsumeBool() ? IntVariable() : std::string("CH")) + ")"); break;
  // The index 0 to 2 matches M's bounds.
  default: Line("M[" + SmallInteger(2) + "] := N1"); break;
  }
}

// Text, Indent and the statement count are reset on each call. Bytes are taken in a fixed order:
// the architecture, then the expressions in F and P, then the main body.
std::string TProgramGenerator::Generate() {
  Text.clear();
  Indent.clear();
  Statements = 0;
  Line("PROGRAM G;");
  if (Data.ConsumeBool()) {
    // The upper bound 7 must stay equal to the last index of Architectures.
    const TArchitecture &a = Architectures[Data.ConsumeIntegralInRange<size_t>(0, 7)];
    Line(std::string("ARCHITECTURE ") + a.Name + "(" +
         std::to_string(Data.ConsumeIntegralInRange(1, a.LargestSize)) + ");");
  }
  Line("TYPE LINK = ^NODE;");
  Line("  NODE = RECORD V: INTEGER; R: REAL; NEXT: LINK END;");
  Line("VAR I0, I1, I2, I3, I4, X, Y, Z: INTEGER; R1, R2: REAL; B1: BOOLEAN; CH: CHAR;");
  Line("  A: ARRAY [1..4] OF INTEGER; Q: LINK; N1: NODE; M: ARRAY [0..2] OF NODE;");
  Line("  L: SPINLOCK; C: CHANNEL OF INTEGER; S: ARRAY [0..3] OF CHANNEL OF INTEGER;");
  // F recurses as deep as its argument; P changes its VAR parameter under the lock.
  HasFunction = false;
  Line("FUNCTION F(N: INTEGER): INTEGER;");
  Line("BEGIN");
  Line("  IF N <= 0 THEN F := 1 ELSE F := F(N - 1) + " + IntExpression(MaxDepth - 1));
  Line("END;");
  Line("PROCEDURE P(VAR U: INTEGER; W: INTEGER);");
  Line("VAR T: INTEGER;");
  Line("BEGIN");
  Line("  T := W + " + IntExpression(MaxDepth - 1) + ";");
  Line("  LOCK(L); U := U + T; UNLOCK(L)");
  Line("END;");
  HasFunction = true;
  StatementList(0, false, 12);
  // The program's final period goes before the trailing newline, after the main body's END.
  Text.insert(Text.size() - 1, ".");
  return Text;
}

} // namespace concurro::fuzzing
