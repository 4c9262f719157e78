// The debugger's line reader: one upper-cased command line at a time, read as words, numbers
// and ranges. Every command and the variable-argument reader use it.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/tables.h"

namespace concurro {

constexpr int ConsoleLineCapacity = 121;
constexpr int LargestConsoleNumber = 32765;

class TConsoleReader {
public:
  explicit TConsoleReader(TConsole &console) : Console(console) {}

  // Reads one console line into Line: backspaces remove the character before them, a..z become
  // upper case, characters past the 121st are dropped. False at the end of the console input,
  // after which the line reads as empty and InputEnded() holds.
  bool ReadLine();
  void NextChar();
  void SkipBlanks();
  // A word starts with a letter and goes on with letters, digits and underscores; it is cut to
  // 10 characters. False (nothing consumed) when no letter starts here.
  bool ReadWord();
  // An optionally negative integer of at most 8 digits and at most 32765 (or `limit`) in
  // magnitude; a minus must be followed at once by the digits. On false the characters read
  // stay consumed.
  bool ReadNumber(int limit = LargestConsoleNumber);
  // "n", "n:m" or nothing into first and last, which the caller presets. True on error.
  bool ReadRange(int &first, int &last);
  // A number from the line, or, when the line is exhausted, from the lines answered to the
  // 10-character prompt. -1 when the line holds something else or the input has ended.
  int ReadNumberArgument(std::string_view prompt, int limit = LargestConsoleNumber);
  // True when only blanks remain; otherwise writes "INVALID COMMAND".
  bool ExpectLineEnd();
  // The rest of the line as typed (case kept), blanks around it removed; the line is used up.
  std::string RestOfLine();

  bool InputEnded() const { return Ended; }

  std::array<char, ConsoleLineCapacity + 1> Line{};      // positions 1..121
  std::array<char, ConsoleLineCapacity + 1> TypedLine{}; // the same before upper-casing
  int LineLength = 0;
  int Position = 0;
  char CurrentChar = ' ';
  bool EndOfLine = true;
  TName Word = BlankName;
  int Number = 0;

private:
  TConsole &Console;
  bool Ended = false;
};

} // namespace concurro
