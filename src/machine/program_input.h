// The running program's text input: READ, READLN, EOF and EOLN with the text rules of standard
// Pascal, over a source of lines (the console, or the input work file under INFILE). Lines are
// fetched only when the program needs them, so a prompt written before a READ is seen first.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace concurro {

// The most characters of one input line a program can read: a longer line (from the console or
// the input work file) keeps its first InputLineCapacity characters and the rest is skipped.
inline constexpr std::size_t InputLineCapacity = 65536;

// Reads one line without its line end (LF, or CR LF) into line, keeping at most `capacity`
// characters and skipping the rest, so that a line without an end costs no more memory than
// the capacity. False when the input has ended before any character or line end.
bool ReadBoundedLine(std::istream &in, std::string &line, std::size_t capacity = InputLineCapacity);

class TProgramInput {
public:
  // Delivers the next line without its line end; false at the end of input.
  using TLineSource = std::function<bool(std::string &)>;

  enum class TReadResult { Ok, EndOfInput, NotANumber };

  TProgramInput() = default;
  explicit TProgramInput(TLineSource source) : Source(std::move(source)) {}

  // A new source, read from its first line.
  void SetSource(TLineSource source);
  // Forgets the buffered line and the end of input (the source is read on from where it is).
  void Reset();

  bool AtEnd();     // EOF
  bool AtLineEnd(); // EOLN; also true at the end of input

  // Numbers: blanks and line ends are skipped first; the text after the number stays.
  TReadResult ReadInteger(int32_t &value);
  TReadResult ReadReal(double &value);
  // The next character as it is; a line end reads as a blank.
  TReadResult ReadCharacter(int32_t &ordinal);
  // READLN: skip to the start of the next line; false at the end of input.
  bool SkipLine();

private:
  bool Fill();         // a line is buffered; false at the end of input
  bool SkipToNumber(); // false at the end of input

  TLineSource Source;
  std::string Line;
  size_t Position = 0;
  bool HaveLine = false;
  bool Ended = false;
};

} // namespace concurro
