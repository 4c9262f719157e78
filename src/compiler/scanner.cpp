// The scanner: reads the source a line at a time, hands out one character of look-ahead and
// turns characters into symbols. It also keeps the line bookkeeping that ties code to source
// lines: LineNumber, LineCode and the per-line symbol counts.
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"

namespace concurro {

namespace {

bool IsLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}
bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}
int DigitValue(char ch) {
  return ch - '0';
}

// Largest exponent digits kept: anything beyond is out of range whatever the mantissa.
constexpr int64_t ExponentCap = 1000000000;

// Identifier or keyword: the first 10 characters count, letters folded to upper case; the
// keyword table is searched by bisection.
void ScanWord(TCompiler &c) {
  c.SymbolName = BlankName;
  int k = 0;
  do {
    if (k < NameLength) {
      char ch = c.CurrentChar;
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
      c.SymbolName[k] = ch;
      ++k;
    }
    c.NextSourceChar();
  } while (IsLetter(c.CurrentChar) || IsDigit(c.CurrentChar) || c.CurrentChar == '_');

  int low = 1, high = 34, middle = 1;
  do {
    middle = (low + high) / 2;
    if (c.SymbolName <= c.KeywordNames[middle]) high = middle - 1;
    if (c.SymbolName >= c.KeywordNames[middle]) low = middle + 1;
  } while (low <= high);
  c.CurrentSymbol = (low - 1 > high) ? int(c.KeywordSymbols[middle]) : int(SymIdentifier);
}

// Exponent after "E": adds the signed exponent to e. An "E" without digits adds nothing.
void ScanExponent(TCompiler &c, int64_t &e) {
  c.NextSourceChar();
  int64_t sign = 1, s = 0;
  if (c.CurrentChar == '+') {
    c.NextSourceChar();
  } else if (c.CurrentChar == '-') {
    c.NextSourceChar();
    sign = -1;
  }
  while (IsDigit(c.CurrentChar)) {
    if (s < ExponentCap) s = s * 10 + DigitValue(c.CurrentChar);
    c.NextSourceChar();
  }
  e += sign * s;
}

// RealValue scaled by 10^e, where k is the number of integer digits: beyond 10^127 is an
// error and the digits stay unscaled; below 10^-127 is 0.
void ScaleReal(TCompiler &c, int k, int64_t e) {
  if (k + e > 127) {
    c.RecordError(TError::TooBig);
    return;
  }
  if (k + e < -127) {
    c.RealValue = 0.0;
    return;
  }
  // 10^|e| by binary powering, so every literal rounds the same way.
  int64_t n = e < 0 ? -e : e;
  double t = 1.0, d = 10.0;
  while (n != 0) {
    while (n % 2 == 0) {
      n /= 2;
      d *= d;
    }
    t *= d;
    --n;
  }
  if (e >= 0)
    c.RealValue *= t;
  else
    c.RealValue /= t;
}

// Fraction digits after the point (CurrentChar is the first of them, or what follows the
// point), then an optional exponent.
void ScanFraction(TCompiler &c, int k) {
  c.CurrentSymbol = SymRealConst;
  c.RealValue = c.IntValue;
  int64_t e = 0;
  while (IsDigit(c.CurrentChar)) {
    --e;
    c.RealValue = c.RealValue * 10 + DigitValue(c.CurrentChar);
    c.NextSourceChar();
  }
  if (c.CurrentChar == 'E') ScanExponent(c, e);
  if (e != 0) ScaleReal(c, k, e);
}

// Integer 0..32765 of at most 8 digits, or a real. "1..2" leaves ':' as CurrentChar so that
// the range dots come out as the next symbol.
void ScanNumber(TCompiler &c) {
  c.IntValue = 0;
  c.CurrentSymbol = SymIntegerConst;
  int k = 0;
  do {
    if (k <= 8) c.IntValue = c.IntValue * 10 + DigitValue(c.CurrentChar);
    if (k < 9) ++k; // only "more than 8" matters
    c.NextSourceChar();
  } while (IsDigit(c.CurrentChar));
  if (k > 8 || c.IntValue > 32765) {
    c.RecordError(TError::TooBig);
    c.IntValue = 0;
    k = 0;
  }
  if (c.CurrentChar == '.') {
    c.NextSourceChar();
    if (c.CurrentChar == '.') {
      c.CurrentChar = ':';
      return;
    }
    ScanFraction(c, k);
  } else if (c.CurrentChar == 'E') {
    c.CurrentSymbol = SymRealConst;
    c.RealValue = c.IntValue;
    int64_t e = 0;
    ScanExponent(c, e);
    if (e != 0) ScaleReal(c, k, e);
  }
}

// A quoted constant; CurrentChar is the opening quote. A doubled quote stands for one. A
// string that runs into the next line is empty unless that line begins with the closing quote.
void ScanString(TCompiler &c) {
  int k = 0;
  for (;;) {
    c.NextSourceChar();
    if (c.CurrentChar == '\'') {
      c.NextSourceChar();
      if (c.CurrentChar != '\'') break;
    }
    if (c.T.StringTop + k >= StringCapacity) c.TableOverflow(TableStrings);
    c.T.Strings[c.T.StringTop + k] = c.CurrentChar;
    ++k;
    if (c.CharIndex == 1) {
      k = 0;
      break;
    }
  }
  if (k == 1) {
    c.CurrentSymbol = SymCharConst;
    c.IntValue = static_cast<unsigned char>(c.T.Strings[c.T.StringTop]);
  } else if (k == 0) {
    c.RecordError(TError::BadString);
    c.CurrentSymbol = SymCharConst;
    c.IntValue = 0;
  } else {
    c.CurrentSymbol = SymStringConst;
    c.IntValue = c.T.StringTop;
    c.StringLength = k;
    c.T.StringTop += k;
  }
}

// After "(*": up to and including the first "*)"; comments do not nest.
void SkipComment(TCompiler &c) {
  c.NextSourceChar();
  do {
    while (c.CurrentChar != '*')
      c.NextSourceChar();
    c.NextSourceChar();
  } while (c.CurrentChar != ')');
  c.NextSourceChar();
}

} // namespace

void TCompiler::NextSourceChar() {
  if (CharIndex < LineLength) {
    ++CharIndex;
    CurrentChar = LineBuffer[size_t(CharIndex)];
    return;
  }

  std::string line;
  if (!std::getline(Source, line)) {
    ErrorFile << '\n' << " PROGRAM INCOMPLETE" << '\n';
    ListErrors();
    // The report names the last line read, without the blanks around it.
    std::string last = LineBuffer.substr(1);
    while (!last.empty() && last.back() == ' ')
      last.pop_back();
    last.erase(0, last.find_first_not_of(' ') == std::string::npos ? last.size()
                                                                   : last.find_first_not_of(' '));
    AbortCompilation("the program is incomplete: the text ends after line " +
                     std::to_string(T.LineNumber) +
                     (last.empty() ? std::string(", a blank line") : ": " + last));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();

  if (ErrorPosition != 0) { // close the previous line's marker line
    ErrorFile << '\n';
    ErrorPosition = 0;
  }
  // A line holding a statement word owns at least one code address, for breakpoints.
  if (T.LineNumber > 0 && T.LineCode[size_t(T.LineNumber)] == T.CodeCount &&
      StatementSymbolsOnLine > 0)
    AppendCode(Op::LineMark);
  if (T.LineNumber >= LineCapacity) TableOverflow(TableLines);
  ++T.LineNumber;
  SymbolsOnLine = 0;
  StatementSymbolsOnLine = 0;
  T.LineCode[size_t(T.LineNumber)] = T.CodeCount;

  // Position 0 is unused; the line end reaches the scanner as one blank.
  LineBuffer.assign(1, ' ');
  LineBuffer.reserve(line.size() + 2);
  for (char ch : line)
    LineBuffer.push_back(ch == '\t' ? ' ' : ch);
  LineBuffer.push_back(' ');
  LineLength = int32_t(LineBuffer.size() - 1);
  CharIndex = 1;
  CurrentChar = LineBuffer[1];
}

void TCompiler::NextSymbol() {
  for (;;) {
    while (CurrentChar == ' ')
      NextSourceChar();

    const char ch = CurrentChar;
    const unsigned code = static_cast<unsigned char>(ch);
    if (IsLetter(ch) || ch == '%') {
      ScanWord(*this);
    } else if (IsDigit(ch)) {
      ScanNumber(*this);
    } else if (ch == ':') {
      NextSourceChar();
      if (CurrentChar == '=') {
        CurrentSymbol = SymAssign;
        NextSourceChar();
      } else {
        CurrentSymbol = SymColon;
      }
    } else if (ch == '<') {
      NextSourceChar();
      if (CurrentChar == '=') {
        CurrentSymbol = SymLessEqual;
        NextSourceChar();
      } else if (CurrentChar == '>') {
        CurrentSymbol = SymNotEqual;
        NextSourceChar();
      } else {
        CurrentSymbol = SymLess;
      }
    } else if (ch == '>') {
      NextSourceChar();
      if (CurrentChar == '=') {
        CurrentSymbol = SymGreaterEqual;
        NextSourceChar();
      } else {
        CurrentSymbol = SymGreater;
      }
    } else if (ch == '.') {
      NextSourceChar();
      if (CurrentChar == '.') {
        CurrentSymbol = SymColon;
        NextSourceChar();
      } else if (IsDigit(CurrentChar)) {
        IntValue = 0;
        ScanFraction(*this, 0);
      } else {
        CurrentSymbol = SymPeriod;
      }
    } else if (ch == '\'') {
      ScanString(*this);
    } else if (ch == '(') {
      NextSourceChar();
      if (CurrentChar == '*') {
        SkipComment(*this);
        continue;
      }
      CurrentSymbol = SymLeftParen;
    } else if (code < SpecialSymbols.size() && SpecialSymbols[code] >= 0) {
      CurrentSymbol = SpecialSymbols[code];
      NextSourceChar();
    } else {
      RecordError(TError::BadCharacter);
      NextSourceChar();
      continue;
    }
    break;
  }

  ++SymbolsOnLine;
  if (LineStatementSymbols.Contains(CurrentSymbol)) ++StatementSymbolsOnLine;
}

} // namespace concurro
