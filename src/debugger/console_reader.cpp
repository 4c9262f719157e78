// The console line reader.
#include "debugger/console_reader.h"

#include <string>

namespace concurro {

namespace {
// Only upper-case letters count, which is enough because ReadLine has already upper-cased every
// character in Line that the reader looks at.
bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
} // namespace

bool TConsoleReader::ReadLine() {
  std::string text;
  bool got = !Ended && Console.ReadLine(text);
  if (!got) {
    Ended = true;
    text.clear();
  }
  LineLength = 0;
  for (char c : text) {
    // Only the first 121 kept characters are stored. Once the line is full, everything after is
    // dropped, backspaces included.
    if (LineLength >= ConsoleLineCapacity) break;
    if (c == '\b') {
      if (LineLength > 0) --LineLength;
      continue;
    }
    // TypedLine and Line share an index, so a backspace that lowers LineLength lets the next
    // character overwrite both. For example, "ab\bc" is read as "AC" of length 2.
    TypedLine[size_t(LineLength) + 1] = c;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    Line[++LineLength] = c;
  }
  if (LineLength == 0) {
    EndOfLine = true;
    CurrentChar = ' ';
    Position = 0;
  } else {
    EndOfLine = false;
    Position = 1;
    CurrentChar = Line[1];
  }
  return got;
}

void TConsoleReader::NextChar() {
  // Position is 1-based. Moving past LineLength gives a blank and sets EndOfLine, so callers never
  // read beyond the line.
  if (Position >= LineLength) {
    EndOfLine = true;
    CurrentChar = ' ';
  } else {
    CurrentChar = Line[++Position];
  }
}

void TConsoleReader::SkipBlanks() {
  while (!EndOfLine && CurrentChar == ' ')
    NextChar();
}

bool TConsoleReader::ReadWord() {
  SkipBlanks();
  Word = BlankName;
  if (EndOfLine || !IsLetter(CurrentChar)) return false;
  int stored = 0;
  while (!EndOfLine && (IsLetter(CurrentChar) || IsDigit(CurrentChar) || CurrentChar == '_')) {
    // Characters past NameLength are still consumed but not stored. Word was reset to BlankName,
    // so a shorter word keeps blank padding.
    if (stored < NameLength) Word[stored++] = CurrentChar;
    NextChar();
  }
  return true;
}

bool TConsoleReader::ReadNumber(int limit) {
  SkipBlanks();
  bool negative = false;
  if (!EndOfLine && CurrentChar == '-') {
    negative = true;
    NextChar();
  }
  int digits = 0;
  int value = 0;
  while (!EndOfLine && IsDigit(CurrentChar)) {
    // Digits past the eighth are consumed but not added, so value stays below 100000000. The digit
    // count then rejects the number.
    if (digits < 8) value = value * 10 + (CurrentChar - '0');
    ++digits;
    NextChar();
  }
  // The limit applies to the magnitude, so "-40000" fails like "40000". A lone "-" fails with the
  // minus already consumed.
  if (digits == 0 || digits > 8 || value > limit) return false;
  Number = negative ? -value : value;
  return true;
}

bool TConsoleReader::ReadRange(int &first, int &last) {
  bool error = false;
  SkipBlanks();
  // An empty argument leaves first and last as the caller preset them. LIST and CODE rely on this
  // to default to the whole program.
  if (EndOfLine) return false;
  if (ReadNumber())
    first = Number;
  else
    error = true;
  SkipBlanks();
  if (!EndOfLine && CurrentChar == ':') {
    NextChar();
    if (ReadNumber())
      last = Number;
    else
      error = true;
  } else if (EndOfLine) {
    // A single "n" gives n..n. Anything other than ':' or the line's end after the first number is
    // an error.
    last = first;
  } else {
    error = true;
  }
  return error;
}

int TConsoleReader::ReadNumberArgument(std::string_view prompt, int limit) {
  bool ok = ReadNumber(limit);
  while (!ok) {
    SkipBlanks();
    // The reader asks again only when the line is used up. Leftover characters, or the end of the
    // input, give -1, so the loop cannot run forever.
    if (!EndOfLine || Ended) return -1;
    Console.Write(prompt);
    Console.Flush();
    if (!ReadLine()) return -1;
    ok = ReadNumber(limit);
  }
  return Number;
}

std::string TConsoleReader::RestOfLine() {
  SkipBlanks();
  std::string text;
  // Position indexes TypedLine from 1, so the text runs from the current character to LineLength
  // inclusive, in its typed case.
  if (!EndOfLine) text.assign(TypedLine.data() + Position, size_t(LineLength - Position + 1));
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  Position = LineLength;
  EndOfLine = true;
  CurrentChar = ' ';
  return text;
}

bool TConsoleReader::ExpectLineEnd() {
  SkipBlanks();
  if (EndOfLine) return true;
  Console.WriteLine("INVALID COMMAND");
  return false;
}

} // namespace concurro
