// The compiler's front end: symbols, line bookkeeping, error marks and listing, the fatal
// paths, the standard scope and the ARCHITECTURE clause. Each test drives a TCompiler over
// an in-memory source with a console that captures what is written.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace concurro {
namespace {

// Adds every Write call's text to Text, so a test can compare all console output at once. ReadLine
// always returns false, so any read from the console finds no line.
class TCapturingConsole : public TConsole {
public:
  std::string Text;
  bool ReadLine(std::string &) override { return false; }
  void Write(std::string_view text) override { Text += text; }
  void SetTitle(std::string_view) override {}
};

// Members are built in declaration order, so Tables, Source, ErrorFile and Console all exist
// before Compiler's constructor receives references to them. Moving Compiler above them would hand
// it unconstructed objects.
struct TFrontEnd {
  explicit TFrontEnd(const std::string &source)
      : Tables(std::make_unique<TCompilerTables>()), Source(source),
        Compiler(*Tables, Source, ErrorFile, Console) {}

  std::unique_ptr<TCompilerTables> Tables;
  std::istringstream Source;
  std::ostringstream ErrorFile;
  TCapturingConsole Console;
  TCompiler Compiler;
};

// One scanned symbol, reduced to what the parser would read from it.
struct TToken {
  int Symbol;
  double Value = 0;      // integer, character code or real
  std::string Text = {}; // identifier name (trimmed) or string characters
};

// Reals match within a relative tolerance of 1e-12 of the expected value b, which allows for the
// scanner's decimal arithmetic differing in the last bits. When b is 0 the tolerance is 0, so
// Real(0) for 1.0E-129 must be exact. All other symbols compare Value exactly.
bool operator==(const TToken &a, const TToken &b) {
  if (a.Symbol != b.Symbol || a.Text != b.Text) return false;
  if (a.Symbol == SymRealConst) return std::fabs(a.Value - b.Value) <= 1e-12 * std::fabs(b.Value);
  return a.Value == b.Value;
}

// Lets gtest print both token vectors when an EXPECT_EQ fails.
std::ostream &operator<<(std::ostream &out, const TToken &t) {
  return out << "{" << t.Symbol << ", " << t.Value << ", \"" << t.Text << "\"}";
}

// Reads the compiler's fields for the current symbol. Symbols that carry no value keep Value 0 and
// empty Text, so for them only Symbol takes part in the comparison.
TToken Describe(const TCompiler &c) {
  TToken t{c.CurrentSymbol};
  switch (c.CurrentSymbol) {
  case SymIntegerConst:
  case SymCharConst: t.Value = c.IntValue; break;
  case SymRealConst: t.Value = c.RealValue; break;
  case SymIdentifier: {
    // NameText gives the stored, space-padded name. Trimming after the last non-space turns "A"
    // plus padding into "A"; an all-space name gives npos + 1, which wraps to 0 and yields an
    // empty string.
    std::string name = NameText(c.SymbolName);
    t.Text = name.substr(0, name.find_last_not_of(' ') + 1);
    break;
  }
  case SymStringConst:
    // For strings, IntValue is the index of the first character in T.Strings and StringLength is
    // the count, so the text is copied straight out of the table.
    t.Text = std::string(&c.T.Strings[size_t(c.IntValue)], size_t(c.StringLength));
    break;
  default: break;
  }
  return t;
}

// The error numbers of the listing that ends the error work file.
std::vector<int> ListedErrors(const std::string &errorFile) {
  std::vector<int> numbers;
  // A file with no marker means nothing was listed and gives an empty vector. The offset of 11 is
  // the marker's length, so parsing starts at the first listing line.
  size_t at = errorFile.find(" KEY WORDS\n");
  if (at == std::string::npos) return numbers;
  std::istringstream lines(errorFile.substr(at + 11));
  std::string line;
  // Each listing line starts with the error number, and stoi stops at the spaces after it. For
  // example, "14   ;         " gives 14.
  while (std::getline(lines, line))
    numbers.push_back(std::stoi(line));
  return numbers;
}

// Scans everything after the first symbol until the source runs out.
std::vector<TToken> ScanAll(TFrontEnd &f) {
  std::vector<TToken> tokens;
  f.Compiler.InitialiseCompiler();
  try {
    for (;;) {
      f.Compiler.NextSymbol();
      tokens.push_back(Describe(f.Compiler));
    }
  } catch (const TCompileAbort &) {
  }
  return tokens;
}

TToken Int(int v) {
  return {SymIntegerConst, double(v)};
}
TToken Real(double v) {
  return {SymRealConst, v};
}
TToken Char(int code) {
  return {SymCharConst, double(code)};
}
TToken Str(std::string s) {
  return {SymStringConst, 0, std::move(s)};
}
TToken Id(std::string s) {
  return {SymIdentifier, 0, std::move(s)};
}
// Matches Describe's default for symbols that carry no value: Value 0 and empty Text.
TToken Sym(int symbol) {
  return {symbol};
}

// Errors holds the error numbers as the final listing gives them, in ascending order and each
// number once.
struct TScanCase {
  std::string Text;
  std::vector<TToken> Tokens;
  std::vector<int> Errors;
};

// The number cases trace the limits. "1..10" gives a colon symbol for "..". A lower-case "e" does
// not start an exponent, so "1e5" splits into 1 and the identifier E5. 32765 and eight digits are
// accepted, but 32766 or nine digits give error 21 and the value 0. An exponent of 127 is the
// largest accepted.
TEST(Scanner, SymbolsOfTheLanguage) {
  const std::vector<TScanCase> cases = {
      // numbers
      {"1..10", {Int(1), Sym(SymColon), Int(10)}, {}},
      {"1.5 1. .5", {Real(1.5), Real(1.0), Real(0.5)}, {}},
      {"1e5 1E5 1E 2.5E-3 4E+2",
       {Int(1), Id("E5"), Real(1e5), Real(1), Real(0.0025), Real(400)},
       {}},
      {"32765 00000001", {Int(32765), Int(1)}, {}},
      {"32766", {Int(0)}, {21}},
      {"000000001", {Int(0)}, {21}},
      {"99999.5", {Real(0.5)}, {21}},
      {"1.0E127 1.0E-127 1.0E-129", {Real(1e127), Real(1e-127), Real(0)}, {}},
      {"1.0E128", {Real(10)}, {21}},
      {"10.0E127", {Real(100)}, {21}},
      {"1.23456789012E5", {Real(123456.789012)}, {}},
      // operators and punctuation
      {":= : <= <> < >= > .. . ( ) * + , - / ; = ? @ [ ] ^",
       {Sym(SymAssign),      Sym(SymColon),        Sym(SymLessEqual),  Sym(SymNotEqual),
        Sym(SymLess),        Sym(SymGreaterEqual), Sym(SymGreater),    Sym(SymColon),
        Sym(SymPeriod),      Sym(SymLeftParen),    Sym(SymRightParen), Sym(SymTimes),
        Sym(SymPlus),        Sym(SymComma),        Sym(SymMinus),      Sym(SymSlash),
        Sym(SymSemicolon),   Sym(SymEqual),        Sym(SymQuery),      Sym(SymAt),
        Sym(SymLeftBracket), Sym(SymRightBracket), Sym(SymCaret)},
       {}},
      {"A:=B<>C", {Id("A"), Sym(SymAssign), Id("B"), Sym(SymNotEqual), Id("C")}, {}},
      // words
      {"ALongIdentifierName ALONGIDENTIFIER end %self a_b1",
       {Id("ALONGIDENT"), Id("ALONGIDENT"), Sym(SymEnd), Id("%SELF"), Id("A_B1")},
       {}},
      {"ARCHITECTURE FORA DOW TORUS", {Id("ARCHITECTU"), Id("FORA"), Id("DOW"), Id("TORUS")}, {}},
      // strings
      {"'A' 'AB' 'IT''S' ''''", {Char('A'), Str("AB"), Str("IT'S"), Char('\'')}, {}},
      {"''", {Char(0)}, {38}},
      {"'a\tb'", {Str("a b")}, {}},
      {"'\xE9' '\xC3\xA9'", {Char(0xE9), Str("\xC3\xA9")}, {}},
      {"'ABC\nX", {Char(0), Id("X")}, {38}},
      {"'AB\n' X", {Str("AB "), Id("X")}, {}},
      // comments
      {"(* x *) 1 (**) 2 (*) still *) 3", {Int(1), Int(2), Int(3)}, {}},
      {"(* a\n (* b *) 4", {Int(4)}, {}},
      {"(5 (*c*)6", {Sym(SymLeftParen), Int(5), Int(6)}, {}},
      // characters that cannot start a symbol
      {"{X} _Y & \" ! # $ \\ | ~", {Id("X"), Id("Y")}, {24}},
      {"(*c*){6", {Int(6)}, {24}},
      {"A\x01 B\x80", {Id("A"), Id("B")}, {24}},
      // line ends: CRLF gives the same lines, and no symbol continues onto the next line
      {"X\r\nY\r\n", {Id("X"), Id("Y")}, {}},
      {"AB\nCD 12\n34", {Id("AB"), Id("CD"), Int(12), Int(34)}, {}},
  };
  // SCOPED_TRACE attaches the case's text to any failure inside this loop iteration.
  for (const TScanCase &test : cases) {
    SCOPED_TRACE(test.Text);
    TFrontEnd f("PROGRAM " + test.Text);
    EXPECT_EQ(ScanAll(f), test.Tokens);
    EXPECT_EQ(ListedErrors(f.ErrorFile.str()), test.Errors);
  }
}

// All keywords share one line separated by spaces, and the expected symbols follow in the same
// order, so a wrong lookup shows as a mismatch at that position.
TEST(Scanner, EveryKeywordIsFoundByItsName) {
  // clang-format off
  const std::vector<std::pair<const char *, int>> keywords = {
      {"AND", SymAnd},         {"ARRAY", SymArray},       {"BEGIN", SymBegin},
      {"CASE", SymCase},       {"CHANNEL", SymChannel},   {"CONST", SymConst},
      {"DIV", SymDiv},         {"DO", SymDo},             {"DOWNTO", SymDownto},
      {"ELSE", SymElse},       {"END", SymEnd},           {"FOR", SymFor},
      {"FORALL", SymForall},   {"FORK", SymFork},         {"FUNCTION", SymFunction},
      {"GROUPING", SymGrouping}, {"IF", SymIf},           {"JOIN", SymJoin},
      {"MOD", SymMod},         {"NOT", SymNot},           {"OF", SymOf},
      {"OR", SymOr},           {"PORT", SymPort},         {"PROCEDURE", SymProcedure},
      {"PROGRAM", SymProgram}, {"RECORD", SymRecord},     {"REPEAT", SymRepeat},
      {"THEN", SymThen},       {"TO", SymTo},             {"TYPE", SymType},
      {"UNTIL", SymUntil},     {"VAR", SymVar},           {"WHILE", SymWhile},
      {"WITH", SymWith}};
  // clang-format on
  std::string text;
  std::vector<TToken> expected;
  for (const auto &[name, symbol] : keywords) {
    text += std::string(name) + " ";
    expected.push_back(Sym(symbol));
  }
  TFrontEnd f("PROGRAM " + text);
  EXPECT_EQ(ScanAll(f), expected);
}

// A line holding a statement word gets a LineMark when it produced no code of its own.
TEST(Scanner, LineCodeAndLineMarks) {
  struct TCase {
    std::string Text;
    std::vector<int> LineCode; // lines 1..n
  };
  const std::vector<TCase> cases = {
      {"BEGIN\nEND\nX", {0, 0, 1, 2}},
      {"VAR\n(* only a comment *)\nCONST\nPROCEDURE\nX", {0, 0, 1, 1, 1, 1}},
      {"X UNTIL\n\nY", {0, 0, 1, 1}},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Text);
    TFrontEnd f("PROGRAM P;\n" + test.Text);
    ScanAll(f);
    const TCompilerTables &t = *f.Tables;
    // LineNumber counts the "PROGRAM P;" line too. The ASSERT stops the case before the loop would
    // index LineCode past the expected size.
    ASSERT_EQ(t.LineNumber, int(test.LineCode.size()));
    for (int line = 1; line <= t.LineNumber; ++line)
      EXPECT_EQ(t.LineCode[size_t(line)], test.LineCode[size_t(line - 1)]) << "line " << line;
    EXPECT_EQ(t.CodeCount, test.LineCode.back());
    // Scanning alone emits no other instructions, so every emitted entry must be a LineMark.
    for (int a = 0; a < t.CodeCount; ++a)
      EXPECT_EQ(t.Code[size_t(a)].Op, uint8_t(Op::LineMark));
  }
}

TEST(Scanner, SymbolCountsOfTheCurrentLine) {
  TFrontEnd f("PROGRAM P;\nX := 1;\n  END DO");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  for (int i = 0; i < 7; ++i)
    c.NextSymbol(); // P ; X := 1 ; END
  ASSERT_EQ(c.CurrentSymbol, SymEnd);
  EXPECT_EQ(f.Tables->LineNumber, 3);
  // The counters restart on each new line. END makes both 1, and DO raises both to 2.
  EXPECT_EQ(c.SymbolsOnLine, 1);
  EXPECT_EQ(c.StatementSymbolsOnLine, 1);
  c.NextSymbol();
  EXPECT_EQ(c.SymbolsOnLine, 2);
  EXPECT_EQ(c.StatementSymbolsOnLine, 2);
}

// Marks land under CurrentChar; a mark that is not more than three columns past the last
// one is dropped together with its number; the next line closes the marker line.
TEST(Errors, MarkerLinesAndListing) {
  // InitialiseCompiler reads A with no PROGRAM in front. In the echo "    1 A BC D ", A sits at
  // column 6. CurrentChar is at 7 for A, 10 for BC and 12 for D. So the marks fall at 7 and 12,
  // while BC's mark at 10 is only three past 7 and is dropped.
  TFrontEnd f("A BC D\nE\n");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler(); // A
  c.RecordError(TError::SemicolonExpected);
  // Dropped together with its number, because Syntax is missing from the listing below.
  c.RecordError(TError::Syntax); // same column
  c.NextSymbol();                // BC: exactly three columns on
  c.RecordError(TError::LeftParenExpected);
  c.NextSymbol(); // D
  c.RecordError(TError::BadString);
  c.NextSymbol(); // E, on the next line
  // Error 14 is recorded a second time here but appears once in the listing, while each line still
  // shows its own mark.
  c.RecordError(TError::SemicolonExpected);
  c.ListErrors();
  EXPECT_EQ(f.ErrorFile.str(), "\n"
                               "    1 A BC D \n"
                               " ****  ^14  ^38\n"
                               "\n"
                               "    2 E \n"
                               " ****  ^14\n"
                               " COMPILATION ERRORS\n"
                               "\n"
                               " KEY WORDS\n"
                               "14   ;         \n"
                               "38   STRING    \n");
  // Only the heading goes to the console; the echoed lines and key words go only to the error
  // file.
  EXPECT_EQ(f.Console.Text, "\n COMPILATION ERRORS\n");
  // After ListErrors the test expects HasErrors to report no recorded errors.
  EXPECT_FALSE(c.HasErrors());
}

TEST(Errors, ListingIsAscendingWithFullMessages) {
  TFrontEnd f("A B C D E F G H I J K\n");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  // Two NextSymbol calls move CurrentChar four columns along "A B C ...", which is more than
  // three. So no mark is dropped, and every number, including the repeated 0, reaches the listing.
  for (int n : {70, 0, 24, 0, 9}) {
    c.RecordError(TError(n));
    c.NextSymbol();
    c.NextSymbol();
  }
  c.ListErrors();
  const std::string file = f.ErrorFile.str();
  // The listing is ascending and lists 0 once. The spaces after a number do not depend on its
  // width, so "24" is followed by three spaces just as "0" is.
  EXPECT_NE(file.find("\n KEY WORDS\n"
                      "0   UNDEF ID  \n"
                      "9   (         \n"
                      "24   CHARACTER \n"
                      "70   FORAL INDX\n"),
            std::string::npos)
      << file;
}

TEST(Errors, LongLinesEchoInFull) {
  // The line is echoed in full despite its 200 spaces. The marker pads to line.size() + 1 columns
  // after " ****", which places "^" under the column just past X.
  const std::string line = "PROGRAM" + std::string(200, ' ') + "X";
  TFrontEnd f(line + "\n");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  c.NextSymbol();
  c.RecordError(TError::IdentifierExpected);
  // The number prints in two columns as " 2", matching "^14". No newline follows, because only the
  // next line closes a marker line.
  EXPECT_EQ(f.ErrorFile.str(),
            "\n    1 " + line + " \n ****" + std::string(line.size() + 1, ' ') + "^ 2");
}

// ExpectSemicolon takes "," for a mistyped ";" and then wants a declaration or a name.
TEST(Errors, ExpectSemicolonRecovery) {
  // Symbol is the CurrentSymbol expected after ExpectSemicolon returns.
  struct TCase {
    std::string Text;
    int Symbol; // where it stops
    std::vector<int> Errors;
  };
  // ", VAR" takes the comma for a semicolon but records error 14, and "BEGIN" records 14 without
  // passing it. "; 1 2 + TYPE" finds neither a declaration nor a name after the semicolon, so it
  // records 6 and stops at TYPE.
  const std::vector<TCase> cases = {
      {"; X", SymIdentifier, {}},
      {", VAR", SymVar, {14}},
      {"BEGIN", SymBegin, {14}},
      {"; 1 2 + TYPE", SymType, {6}},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Text);
    TFrontEnd f("PROGRAM " + test.Text + "\n");
    TCompiler &c = f.Compiler;
    // ExpectSemicolon reads the compiler's Context, so a block context with a Follow set is
    // installed before anything is scanned.
    TBlockContext context;
    context.Follow = TSymbolSet{SymPeriod};
    c.Context = &context;
    c.InitialiseCompiler();
    c.NextSymbol();
    c.ExpectSemicolon();
    EXPECT_EQ(c.CurrentSymbol, test.Symbol);
    c.ListErrors();
    EXPECT_EQ(ListedErrors(f.ErrorFile.str()), test.Errors);
  }
}

// The end of the source is fatal wherever it comes: the listing is still written.
TEST(Errors, SourceEndingEarly) {
  struct TCase {
    std::string Source;
    std::string ErrorFile;
  };
  // Every case ends in this listing, even when no error number follows it.
  const std::string listing = "\n COMPILATION ERRORS\n\n KEY WORDS\n";
  const std::vector<TCase> cases = {
      {"", "\n PROGRAM INCOMPLETE\n" + listing},
      {"\n\n   \n", "\n PROGRAM INCOMPLETE\n" + listing},
      {"PROGRAM { (* open", "\n    1 PROGRAM { (* open \n ****         ^24\n PROGRAM INCOMPLETE\n" +
                                listing + "24   CHARACTER \n"},
      {"PROGRAM 'abc", "\n PROGRAM INCOMPLETE\n" + listing},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Source);
    TFrontEnd f(test.Source);
    // InitialiseCompiler sits inside the block because an empty or blank source aborts while it
    // reads the first symbol.
    EXPECT_THROW(
        {
          f.Compiler.InitialiseCompiler();
          for (;;)
            f.Compiler.NextSymbol();
        },
        TCompileAbort);
    EXPECT_EQ(f.ErrorFile.str(), test.ErrorFile);
    // The console receives the heading, followed by one extra empty line.
    EXPECT_EQ(f.Console.Text, "\n COMPILATION ERRORS\n\n");
  }
}

// Each table takes exactly its capacity; one entry more ends the compilation with the
// table's message on the console.
TEST(Tables, OverflowMessages) {
  using TAction = std::function<void(TCompiler &)>;
  struct TCase {
    std::string Table;
    std::string Source;
    TAction Fill;    // must succeed
    TAction OneMore; // must abort
  };
  const std::vector<TCase> cases = {
      {"CODE      ", "PROGRAM",
       [](TCompiler &c) {
         // The last free slot takes X = -1 and Y = 32767.
         c.T.CodeCount = CodeCapacity - 1;
         c.AppendCodeXY(Op::Jump, -1, 32767);
       },
       [](TCompiler &c) { c.AppendCode(Op::Halt); }},
      {"PROCEDURES", "PROGRAM",
       [](TCompiler &c) {
         c.T.BlockCount = BlockCapacity - 1;
         // EnterBlock returns the new block's index, which is BlockCapacity for the last block
         // that fits.
         EXPECT_EQ(c.EnterBlock(), BlockCapacity);
       },
       [](TCompiler &c) { c.EnterBlock(); }},
      {"ARRAYS    ", "PROGRAM",
       [](TCompiler &c) {
         c.T.ArrayCount = ArrayCapacity - 1;
         c.EnterArray(TTypeKind::IntegerType, 1, 2);
       },
       [](TCompiler &c) { c.EnterArray(TTypeKind::IntegerType, 1, 2); }},
      {"CHANNELS  ", "PROGRAM",
       [](TCompiler &c) {
         c.T.ChannelCount = ChannelCapacity - 1;
         c.NewChannelEntry();
       },
       [](TCompiler &c) { c.NewChannelEntry(); }},
      {"REALS     ", "PROGRAM",
       [](TCompiler &c) {
         // StoreReal gives distinct values the indices 1 through 99 in order, so the hundredth
         // value overflows.
         for (int i = 1; i <= 99; ++i)
           EXPECT_EQ(c.StoreReal(i * 0.5), i);
       },
       [](TCompiler &c) { c.StoreReal(1.0); }},
      {"IDENTIFIER", "PROGRAM",
       [](TCompiler &c) {
         // With the top set to 298, one more standard entry fits, and the entry after it aborts.
         c.T.IdentifierTop = 298;
         c.EnterStandard("X", TObjectKind::Constant, TTypeKind::IntegerType, 1);
       },
       [](TCompiler &c) {
         c.EnterStandard("Y", TObjectKind::Constant, TTypeKind::IntegerType, 1);
       }},
      // a one-character constant passes through the table too
      {"STRINGS   ", "PROGRAM 'AB' 'C'",
       [](TCompiler &c) {
         // Two free places hold 'AB' exactly. Then 'C' aborts, although it scans as a character
         // constant.
         c.T.StringTop = StringCapacity - 2;
         c.NextSymbol();
         EXPECT_EQ(c.CurrentSymbol, SymStringConst);
       },
       [](TCompiler &c) { c.NextSymbol(); }},
      {"LINES     ", "PROGRAM" + std::string(LineCapacity + 1, '\n'),
       [](TCompiler &c) { EXPECT_EQ(c.T.LineNumber, 1); }, [](TCompiler &c) { c.NextSymbol(); }},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Table);
    TFrontEnd f(test.Source);
    TCompiler &c = f.Compiler;
    c.InitialiseCompiler();
    test.Fill(c);
    // Filling the table must not write anything to the console, so the console text checked
    // afterwards comes only from OneMore.
    ASSERT_EQ(f.Console.Text, "");
    EXPECT_THROW(test.OneMore(c), TCompileAbort);
    EXPECT_EQ(f.Console.Text,
              "\n\n COMPILATION ERRORS\n COMPILER TABLE FOR " + test.Table + " IS TOO SMALL\n\n");
    EXPECT_EQ(f.ErrorFile.str(), "\n COMPILATION ERRORS\n\n KEY WORDS\n");
  }
}

TEST(Tables, CodeAndLinesAtCapacity) {
  // The source is PROGRAM followed by LineCapacity newlines.
  TFrontEnd f("PROGRAM" + std::string(LineCapacity, '\n'));
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  c.T.CodeCount = CodeCapacity - 1;
  c.AppendCodeXY(Op::Jump, -1, 32767);
  EXPECT_EQ(c.T.CodeCount, CodeCapacity);
  EXPECT_EQ(c.T.Code[CodeCapacity - 1].X, -1);
  EXPECT_EQ(c.T.Code[CodeCapacity - 1].Y, 32767);
  // all LineCapacity lines are read; only then does the source end
  EXPECT_THROW(c.NextSymbol(), TCompileAbort);
  EXPECT_EQ(c.T.LineNumber, LineCapacity);
  EXPECT_NE(f.ErrorFile.str().find(" PROGRAM INCOMPLETE\n"), std::string::npos);
}

TEST(Tables, OverflowListsEarlierErrorsFirst) {
  // 99999 is above 32765, so reading it records error 21 before the code table is forced full.
  TFrontEnd f("PROGRAM 99999\n");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  c.NextSymbol();
  c.T.CodeCount = CodeCapacity;
  EXPECT_THROW(c.AppendCode(Op::Halt), TCompileAbort);
  // The earlier error is echoed, marked and listed in the error file before the abort. The table
  // message goes only to the console.
  EXPECT_EQ(f.ErrorFile.str(), "\n    1 PROGRAM 99999 \n ****              ^21\n"
                               " COMPILATION ERRORS\n\n KEY WORDS\n21   TOO BIG   \n");
  EXPECT_EQ(f.Console.Text, "\n\n COMPILATION ERRORS\n"
                            " COMPILER TABLE FOR CODE       IS TOO SMALL\n\n");
}

TEST(Tables, ArrayBounds) {
  struct TCase {
    int Low, High;
    int EntryLow, EntryHigh;
    bool Error;
  };
  // A reversed range such as 5..1 keeps its bounds but sets error 27. A bound outside
  // -32767..32767 sets 27 and stores 0..0 instead. An entry is added in every case.
  const std::vector<TCase> cases = {
      {1, 10, 1, 10, false},   {-32767, 32767, -32767, 32767, false},
      {5, 1, 5, 1, true},      {0, 32768, 0, 0, true},
      {-32768, 0, 0, 0, true}, {1, 1, 1, 1, false},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(std::to_string(test.Low) + ".." + std::to_string(test.High));
    TFrontEnd f("PROGRAM\n");
    TCompiler &c = f.Compiler;
    c.InitialiseCompiler();
    c.EnterArray(TTypeKind::CharType, test.Low, test.High);
    // Array entries start at index 1, so the first one entered lands in Arrays[1].
    ASSERT_EQ(c.T.ArrayCount, 1);
    EXPECT_EQ(c.T.Arrays[1].IndexType, TTypeKind::CharType);
    EXPECT_EQ(c.T.Arrays[1].Low, test.EntryLow);
    EXPECT_EQ(c.T.Arrays[1].High, test.EntryHigh);
    EXPECT_EQ(c.CompileErrors.test(27), test.Error);
  }
}

TEST(Standard, OutermostScope) {
  TFrontEnd f("PROGRAM P;\n");
  TCompiler &c = f.Compiler;
  c.InitialiseCompiler();
  const TCompilerTables &t = *f.Tables;
  EXPECT_EQ(c.CurrentSymbol, SymProgram);
  // InitialiseCompiler fills entries 0 through 41 and block 1, whose LastEntry is the final
  // standard entry. Display[0] points level 0 at block 1.
  ASSERT_EQ(t.IdentifierTop, 41);
  EXPECT_EQ(t.BlockCount, 1);
  EXPECT_EQ(t.Blocks[1].LastEntry, 41);
  EXPECT_EQ(c.Display[0], 1);
  EXPECT_EQ(NameText(c.ImplicitProcedureName), "********00");
  struct TCase {
    int Index;
    const char *Name;
    TObjectKind Kind;
    TTypeKind Type;
    int Address;
  };
  using K = TObjectKind;
  using Ty = TTypeKind;
  // Among the sampled entries, 0 and 41 have no name. Functions and procedures have separate
  // numbering in Address, so SQR has 2 while READ has 1.
  const std::vector<TCase> cases = {
      {0, "", K::Variable, Ty::NoType, 0},
      {2, "TRUE", K::Constant, Ty::BooleanType, 1},
      {3, "NIL", K::Constant, Ty::PointerType, 0},
      {8, "SPINLOCK", K::TypeIdentifier, Ty::SpinlockType, 1},
      {10, "SQR", K::Function, Ty::RealType, 2},
      {14, "SUCC", K::Function, Ty::CharType, 7},
      {26, "%SELF", K::Function, Ty::IntegerType, 19},
      {29, "%MYID", K::Function, Ty::IntegerType, 22},
      {30, "READ", K::Procedure, Ty::NoType, 1},
      {40, "%SEQON", K::Procedure, Ty::NoType, 11},
      {41, "", K::Procedure, Ty::NoType, 0},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Index);
    const TIdentifierEntry &e = t.Identifiers[size_t(test.Index)];
    EXPECT_EQ(e.Name, MakeName(test.Name));
    EXPECT_EQ(e.Kind, test.Kind);
    EXPECT_EQ(e.TypeKind, test.Type);
    EXPECT_EQ(e.Address, test.Address);
  }
  // Each entry links to the one before it, and entry 0 links to itself. All entries are at level 0
  // with Normal set.
  for (int i = 0; i <= 41; ++i) {
    const TIdentifierEntry &e = t.Identifiers[size_t(i)];
    EXPECT_EQ(e.Link, i == 0 ? 0 : i - 1) << i;
    EXPECT_TRUE(e.Normal) << i;
    EXPECT_EQ(e.Level, 0) << i;
  }
}

// The clause is read after "PROGRAM P;"; BEGIN stands for the declarations that follow.
TEST(Standard, ArchitectureClause) {
  // Highest is the largest processor number the compiler derives from the clause.
  struct TCase {
    std::string Clause;
    int Topology, Size, Highest;
    std::vector<int> Errors;
  };
  // Highest follows the size. HYPERCUBE(3) gives 2^3 - 1 = 7, MESH2(4) gives 4*4 - 1 = 15,
  // MESH3(3) gives 3*3*3 - 1 = 26, and RING, LINE or FULLCONNECT of n give n - 1. A SHARED size of
  // 513 is kept but Highest is 512, and the default without a clause is SHARED 512 with 511.
  const std::vector<TCase> cases = {
      {"ARCHITECTURE HYPERCUBE(3);", TopologyHypercube, 3, 7, {}},
      {"ARCHITECTURE MESH2(4);", TopologyMesh2, 4, 15, {}},
      {"ARCHITECTURE TORUS(4);", TopologyTorus, 4, 15, {}},
      {"ARCHITECTURE MESH3(3);", TopologyMesh3, 3, 26, {}},
      {"architecture fullconnect(8);", TopologyFullConnect, 8, 7, {}},
      {"ARCHITECTURE RING(5);", TopologyRing, 5, 4, {}},
      {"ARCHITECTURE LINE(6);", TopologyLine, 6, 5, {}},
      {"ARCHITECTURE SHARED(0);", TopologyShared, 0, -1, {}},
      {"ARCHITECTURE HYPERCUBE(0);", TopologyHypercube, 0, 0, {}},
      {"ARCHITECTURE SHARED(513);", TopologyShared, 513, 512, {}},
      {"ARCHITECTURE HYPERCUBE(9);", TopologyHypercube, 9, 511, {}},
      {"", TopologyShared, 512, 511, {}},
      // sizes refused
      {"ARCHITECTURE RING(-1);", TopologyRing, 512, 511, {66}},
      {"ARCHITECTURE LINE(2.5);", TopologyLine, 512, 511, {66}},
      {"ARCHITECTURE RING('A');", TopologyRing, 512, 511, {66}},
      {"ARCHITECTURE SHARED(514);", TopologyShared, 512, 511, {66}},
      {"ARCHITECTURE HYPERCUBE(10);", TopologyShared, 512, 511, {66}},
      {"ARCHITECTURE HYPERCUBE(31);", TopologyShared, 512, 511, {66}},
      {"ARCHITECTURE MESH3(1291);", TopologyShared, 512, 511, {66}},
      {"ARCHITECTURE MESH2(-1);", TopologyShared, 512, 511, {66}},
      // syntax
      {"ARCHITECTURE SHARED;", TopologyShared, 512, 511, {9}},
      {"ARCHITECTURE MESH2;", TopologyShared, 512, 511, {9, 66}},
      {"ARCHITECTURE STAR(4);", TopologyShared, 512, 511, {65}},
      {"ARCHITECTURE ;", TopologyShared, 512, 511, {65}},
      {"ARCHITECTURE RING(4)", TopologyRing, 4, 3, {14}},
      {"ARCHITECTURE RING(4;", TopologyRing, 4, 3, {4}},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Clause);
    TFrontEnd f("PROGRAM P;\n" + test.Clause + "\nBEGIN\n");
    TCompiler &c = f.Compiler;
    TBlockContext context;
    // Level and Context are set before InitialiseCompiler. Follow is assigned after it, from the
    // compiler's BlockBeginSymbols and StatementBeginSymbols.
    context.Level = 1;
    c.Context = &context;
    c.InitialiseCompiler();
    context.Follow = c.BlockBeginSymbols + c.StatementBeginSymbols;
    c.NextSymbol(); // P
    c.NextSymbol(); // ;
    // This lands on ARCHITECTURE, or on BEGIN when the clause is empty. ParseArchitecture runs in
    // both cases and must leave BEGIN current.
    c.NextSymbol();
    c.ParseArchitecture();
    EXPECT_EQ(c.CurrentSymbol, SymBegin);
    EXPECT_EQ(f.Tables->Topology, test.Topology);
    EXPECT_EQ(f.Tables->TopologySize, test.Size);
    EXPECT_EQ(f.Tables->HighestProcessor, test.Highest);
    c.ListErrors();
    EXPECT_EQ(ListedErrors(f.ErrorFile.str()), test.Errors);
  }
}

} // namespace
} // namespace concurro
