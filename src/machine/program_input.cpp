// READ, READLN, EOF and EOLN over a line source.
#include "machine/program_input.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>

namespace concurro {

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
} // namespace

// Characters come straight from the stream buffer, so a very long line never grows the string past
// the capacity. The sentry is built with noskipws set, which keeps leading blanks. Like getline,
// failbit is set only when the input ends before a single character was read.
bool ReadBoundedLine(std::istream &in, std::string &line, std::size_t capacity) {
  line.clear();
  std::istream::sentry ready(in, true);
  if (!ready) return false;
  std::streambuf *buffer = in.rdbuf();
  using traits = std::char_traits<char>;
  bool any = false;
  for (;;) {
    const traits::int_type c = buffer->sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    // Characters past the capacity are still consumed up to the line end; they are only not kept.
    if (line.size() < capacity) line.push_back(traits::to_char_type(c));
  }
  // A CR is removed only if it lies within the kept characters.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

void TProgramInput::SetSource(TLineSource source) {
  Source = std::move(source);
  Reset();
}

void TProgramInput::Reset() {
  Line.clear();
  Position = 0;
  HaveLine = false;
  Ended = false;
}

// Lines are fetched lazily. Once the source has said it is finished, it is not asked again until
// Reset or SetSource clears Ended.
bool TProgramInput::Fill() {
  if (HaveLine) return true;
  if (Ended) return false;
  Line.clear();
  Position = 0;
  if (Source && Source(Line)) {
    HaveLine = true;
    return true;
  }
  Ended = true;
  return false;
}

bool TProgramInput::AtEnd() {
  return !Fill();
}

bool TProgramInput::AtLineEnd() {
  return !Fill() || Position >= Line.size();
}

// If no line is buffered, Fill fetches one first, and that line is then dropped. So READLN always
// consumes exactly one line, even at the start of a line not yet read.
bool TProgramInput::SkipLine() {
  if (!Fill()) return false;
  HaveLine = false;
  return true;
}

bool TProgramInput::SkipToNumber() {
  for (;;) {
    if (!Fill()) return false;
    while (Position < Line.size() && IsBlank(Line[Position]))
      ++Position;
    if (Position < Line.size()) return true;
    // Leaving HaveLine false makes the next Fill fetch another line. A run of empty or blank-only
    // lines is therefore skipped in the search for a number.
    HaveLine = false; // the line end is skipped like a blank
  }
}

TProgramInput::TReadResult TProgramInput::ReadInteger(int32_t &value) {
  if (!SkipToNumber()) return TReadResult::EndOfInput;
  size_t p = Position;
  bool negative = false;
  // A sign followed by a non-digit returns NotANumber with Position unchanged.
  if (Line[p] == '+' || Line[p] == '-') negative = Line[p++] == '-';
  if (p >= Line.size() || !IsDigit(Line[p])) return TReadResult::NotANumber;
  int64_t v = 0;
  bool tooLarge = false;
  while (p < Line.size() && IsDigit(Line[p])) {
    v = v * 10 + (Line[p++] - '0');
    // The bound is max + 1 so that -2147483648 can still be read. Resetting v to 0 stops the int64
    // from overflowing while the remaining digits are consumed. For example, "2147483648" stays at
    // max + 1, is rejected as positive, and is accepted with a leading '-'.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) tooLarge = true, v = 0;
  }
  // Position moves past the digits even when the value is then rejected, so the same text is not
  // read again.
  Position = p;
  if (negative) v = -v;
  if (tooLarge || v > std::numeric_limits<int32_t>::max() ||
      v < std::numeric_limits<int32_t>::min())
    return TReadResult::NotANumber;
  value = int32_t(v);
  return TReadResult::Ok;
}

TProgramInput::TReadResult TProgramInput::ReadReal(double &value) {
  if (!SkipToNumber()) return TReadResult::EndOfInput;
  size_t p = Position;
  if (Line[p] == '+' || Line[p] == '-') ++p;
  if (p >= Line.size() || !IsDigit(Line[p])) return TReadResult::NotANumber;
  while (p < Line.size() && IsDigit(Line[p]))
    ++p;
  // A fraction is taken only when a digit follows the point: "3." reads 3 and leaves the "." in
  // the line.
  if (p + 1 < Line.size() && Line[p] == '.' && IsDigit(Line[p + 1])) {
    p += 2;
    while (p < Line.size() && IsDigit(Line[p]))
      ++p;
  }
  if (p < Line.size() && (Line[p] == 'E' || Line[p] == 'e')) {
    size_t q = p + 1;
    if (q < Line.size() && (Line[q] == '+' || Line[q] == '-')) ++q;
    // An exponent is taken only when digits follow it: "2E" or "2E+" read 2 and leave the rest.
    if (q < Line.size() && IsDigit(Line[q])) {
      while (q < Line.size() && IsDigit(Line[q]))
        ++q;
      p = q;
    }
  }
  std::string text = Line.substr(Position, p - Position);
  Position = p;
  errno = 0;
  double v = std::strtod(text.c_str(), nullptr);
  // strtod parses only the scanned text. A value that overflows to infinity is reported as
  // NotANumber, but Position has already moved past it.
  if (!std::isfinite(v)) return TReadResult::NotANumber;
  value = v;
  return TReadResult::Ok;
}

TProgramInput::TReadResult TProgramInput::ReadCharacter(int32_t &ordinal) {
  if (!Fill()) return TReadResult::EndOfInput;
  // At the line end a blank is delivered and the line is released, so the next read starts on the
  // following line.
  if (Position >= Line.size()) {
    ordinal = ' ';
    HaveLine = false;
  } else {
    ordinal = static_cast<unsigned char>(Line[Position++]);
  }
  return TReadResult::Ok;
}

} // namespace concurro
