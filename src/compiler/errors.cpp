// Compile errors: the message table, marking errors under an echo of the source line in the
// error work file, the closing listing, symbol-skipping recovery, and the two fatal paths
// (a full table; the end of the source, which the scanner detects) that end the compilation.
#include <array>
#include <iomanip>
#include <string_view>

#include "compiler/compiler.h"

namespace concurro {

namespace {

// Each message is exactly 10 characters; 67 is never raised.
constexpr std::array<std::string_view, ErrorNumberCount> ErrorMessages = {
    "UNDEF ID  ", "MULTI DEF ", "IDENTIFIER", "PROGRAM   ", ")         ", // 0
    ":         ", "SYNTAX    ", "IDENT, VAR", "OF        ", "(         ", // 5
    "ID, ARRAY ", "[         ", "]         ", "..        ", ";         ", // 10
    "FUNC. TYPE", "=         ", "BOOLEAN   ", "CONVAR TYP", "TYPE      ", // 15
    "PROG.PARAM", "TOO BIG   ", ".         ", "TYP (CASE)", "CHARACTER ", // 20
    "CONST ID  ", "INDEX TYPE", "INDEXBOUND", "NO ARRAY  ", "TYPE ID   ", // 25
    "UNDEF TYPE", "NO RECORD ", "BOOLE TYPE", "ARITH TYPE", "INTEGER   ", // 30
    "TYPES     ", "PARAM TYPE", "VARIAB ID ", "STRING    ", "NO.OF PARS", // 35
    "TYPE      ", "TYPE      ", "REAL TYPE ", "INTEGER   ", "VAR, CONST", // 40
    "VAR, PROC ", "TYPES (:=)", "TYP (CASE)", "TYPE      ", "STORE OVFL", // 45
    "CONSTANT  ", ":=        ", "THEN      ", "UNTIL     ", "DO        ", // 50
    "TO DOWNTO ", "BEGIN     ", "END       ", "FACTOR    ", "CHAN. ERR ", // 55
    "NO POINTER", "COEND     ", "INC. TYPES", "USING     ", "POINTER   ", // 60
    "NO TOPLOGY", "TYPE      ", "          ", "INTEGER   ", "UNDEF FRWD", // 65
    "FORAL INDX",                                                         // 70
};

// Table names of the overflow message, by table number (1..11), each 10 characters.
constexpr std::array<std::string_view, 12> TableNames = {
    "          ", "IDENTIFIER", "PROCEDURES", "STRINGS   ", "ARRAYS    ", "LEVELS    ",
    "CODE      ", "RECORDS   ", "WITHS     ", "CHANNELS  ", "REALS     ", "LINES     ",
};

template <size_t N> constexpr bool AllTenWide(const std::array<std::string_view, N> &texts) {
  for (std::string_view text : texts)
    if (text.size() != NameLength) return false;
  return true;
}
static_assert(AllTenWide(ErrorMessages) && AllTenWide(TableNames));

} // namespace

// The first error of a line echoes the line; each mark then puts "^" and the number under
// CurrentChar. A mark closer than three columns to the previous one would overwrite it, so
// that error is dropped altogether.
void TCompiler::RecordError(TError error) {
  const int n = int(error);
  if (n >= ErrorNumberCount) return;
  if (ErrorPosition == 0) {
    ErrorFile << '\n' << std::setw(5) << T.LineNumber << ' ';
    if (LineLength > 0) ErrorFile << std::string_view(LineBuffer).substr(1, size_t(LineLength));
    ErrorFile << '\n' << " ****";
  }
  if (CharIndex > ErrorPosition) {
    ErrorFile << std::string(size_t(CharIndex - ErrorPosition), ' ') << '^' << std::setw(2) << n;
    ErrorPosition = CharIndex + 3;
    CompileErrors.set(size_t(n));
  }
}

void TCompiler::SkipTo(const TSymbolSet &stop, TError error) {
  RecordError(error);
  while (!stop.Contains(CurrentSymbol))
    NextSymbol();
}

void TCompiler::TestSymbol(const TSymbolSet &stop, const TSymbolSet &follow, TError error) {
  if (!stop.Contains(CurrentSymbol)) SkipTo(stop + follow, error);
}

void TCompiler::Expect(int symbol, TError error) {
  if (CurrentSymbol == symbol)
    NextSymbol();
  else
    RecordError(error);
}

// A "," or ":" where the semicolon belongs is taken as a mistyped semicolon.
void TCompiler::ExpectSemicolon() {
  if (CurrentSymbol == SymSemicolon) {
    NextSymbol();
  } else {
    RecordError(TError::SemicolonExpected);
    if (CurrentSymbol == SymComma || CurrentSymbol == SymColon) NextSymbol();
  }
  const TSymbolSet follow = Context != nullptr ? Context->Follow : TSymbolSet();
  TestSymbol(TSymbolSet{SymIdentifier} + BlockBeginSymbols, follow, TError::Syntax);
}

void TCompiler::ListErrors() {
  Console.WriteLine();
  Console.WriteLine(" COMPILATION ERRORS");
  ErrorFile << '\n' << " COMPILATION ERRORS\n" << '\n' << " KEY WORDS\n";
  for (int n = 0; n < ErrorNumberCount; ++n) {
    if (!CompileErrors.test(size_t(n))) continue;
    ErrorFile << n << "   " << ErrorMessages[size_t(n)] << '\n';
    CompileErrors.reset(size_t(n));
  }
  ErrorFile.flush();
}

void TCompiler::TableOverflow(int n) {
  Console.WriteLine();
  ListErrors();
  const std::string_view name =
      n >= 1 && n < int(TableNames.size()) ? TableNames[size_t(n)] : TableNames[0];
  Console.Write(" COMPILER TABLE FOR ");
  Console.Write(name);
  Console.WriteLine(" IS TOO SMALL");
  AbortCompilation("the compiler table for " + std::string(name) + " is too small");
}

// The session catches the abort and closes the work files.
void TCompiler::AbortCompilation(const std::string &reason) {
  Console.WriteLine();
  Console.Flush();
  ErrorFile.flush();
  throw TCompileAbort(reason);
}

} // namespace concurro
