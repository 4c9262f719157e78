// The running program's text input and output: number formats and the Pascal reading rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/number_format.h"
#include "machine/program_input.h"

namespace concurro {
namespace {

TEST(MachineFormat, ExponentNotation) {
  struct TCase {
    double Value;
    int Width;
    const char *Text;
  } cases[] = {
      {1.5, 20, " 1.50000000000E+0000"},
      {-1.5, 20, "-1.50000000000E+0000"},
      {0.0, 20, " 0.00000000000E+0000"},
      {0.00123, 20, " 1.23000000000E-0003"},
      {123456.0, 12, " 1.235E+0005"},                 // 4 digits, rounded
      {9.99999999999999, 20, " 1.00000000000E+0001"}, // rounding carries into the exponent
      {1.5, 8, " 1.5E+0000"},                         // at least 2 digits: wider than asked
      {2.0, 3, " 2.0E+0000"},
      {1e300, 14, " 1.00000E+0300"},
      {1.0 / 3, 30, "     3.33333333333333315E-0001"}, // at most 18 digits, right-aligned
      {-2.5e-10, 16, "-2.5000000E-0010"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(FormatExponent(c.Value, c.Width), c.Text) << c.Value << " width " << c.Width;
}

TEST(MachineFormat, FixedNotation) {
  struct TCase {
    double Value;
    int Width, Decimals;
    const char *Text;
  } cases[] = {
      {3.14159, 8, 2, "    3.14"},
      {-3.14159, 1, 3, "-3.142"},
      {-0.001, 6, 2, " -0.00"}, // negative values keep their sign
      {0.5, 1, 0, "0"},         // halves to even
      {1.5, 1, 0, "2"},
      {2.5, 1, 0, "2"},
      {1250, 1, 0, "1250"},
      {7, 5, -3, "    7"},           // negative decimals: none
      {1e36, 12, 2, " 1.000E+0036"}, // too large for fixed notation
      {-1e40, 1, 0, "-1.0E+0040"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(FormatFixed(c.Value, c.Width, c.Decimals), c.Text)
        << c.Value << " width " << c.Width << " decimals " << c.Decimals;
}

TEST(MachineFormat, IntegersAndTextAreRightAligned) {
  EXPECT_EQ(FormatInteger(-42, 10), "       -42");
  EXPECT_EQ(FormatInteger(123456, 3), "123456");
  EXPECT_EQ(FormatInteger(5, -4), "5");
  EXPECT_EQ(RightAligned("TRUE", 6), "  TRUE");
}

// An input over fixed lines that counts how often it was asked for one.
struct TLines {
  std::vector<std::string> Lines;
  size_t Next = 0;
  int Calls = 0;
  TProgramInput Input{[this](std::string &line) {
    ++Calls;
    if (Next >= Lines.size()) return false;
    line = Lines[Next++];
    return true;
  }};
};

using TResult = TProgramInput::TReadResult;

TEST(MachineInput, NumbersSkipBlanksAndLineEnds) {
  TLines in{{"  12 -7", "", "\t+3 2147483647", "-2147483648 4.25E1 .5"}};
  int32_t v = 0;
  double r = 0;
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::Ok);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::Ok);
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(in.Input.AtLineEnd());
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::Ok);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(in.Input.ReadReal(r), TResult::Ok); // an integer is a real too
  EXPECT_EQ(r, 2147483647.0);
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::Ok);
  EXPECT_EQ(v, -2147483648);
  EXPECT_EQ(in.Input.ReadReal(r), TResult::Ok);
  EXPECT_EQ(r, 42.5);
  EXPECT_EQ(in.Input.ReadReal(r), TResult::NotANumber);
  EXPECT_FALSE(in.Input.AtEnd());
}

TEST(MachineInput, WhatIsNotANumber) {
  for (const char *text : {"x", "-", "- 5", "2147483648", "99999999999999999999", "1e999", "+"}) {
    TLines in{{text}};
    int32_t v = 0;
    double r = 0;
    const TResult result =
        std::string(text) == "1e999" ? in.Input.ReadReal(r) : in.Input.ReadInteger(v);
    EXPECT_EQ(result, TResult::NotANumber) << "\"" << text << "\"";
  }
}

TEST(MachineInput, RealsStopWhereTheNumberEnds) {
  TLines in{{"3.x 7E 2.5e-1,"}};
  double r = 0;
  int32_t c = 0;
  EXPECT_EQ(in.Input.ReadReal(r), TResult::Ok);
  EXPECT_EQ(r, 3.0);
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::Ok);
  EXPECT_EQ(c, '.');
  in.Input.ReadCharacter(c); // x
  EXPECT_EQ(in.Input.ReadReal(r), TResult::Ok);
  EXPECT_EQ(r, 7.0);
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::Ok);
  EXPECT_EQ(c, 'E');
  EXPECT_EQ(in.Input.ReadReal(r), TResult::Ok);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::Ok);
  EXPECT_EQ(c, ',');
}

TEST(MachineInput, CharactersLineEndsAndTheEnd) {
  TLines in{{"ab", ""}};
  int32_t c = 0;
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::Ok);
  EXPECT_EQ(c, 'a');
  EXPECT_FALSE(in.Input.AtLineEnd());
  in.Input.ReadCharacter(c);
  EXPECT_TRUE(in.Input.AtLineEnd());
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::Ok); // the line end reads as a blank
  EXPECT_EQ(c, ' ');
  EXPECT_TRUE(in.Input.AtLineEnd()); // the empty second line
  EXPECT_FALSE(in.Input.AtEnd());
  EXPECT_TRUE(in.Input.SkipLine());
  EXPECT_TRUE(in.Input.AtEnd());
  EXPECT_TRUE(in.Input.AtLineEnd());
  EXPECT_FALSE(in.Input.SkipLine());
  EXPECT_EQ(in.Input.ReadCharacter(c), TResult::EndOfInput);
  int32_t v = 0;
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::EndOfInput);
}

TEST(MachineInput, NumberAtTheEndOfInputIsReadingPastTheEnd) {
  TLines in{{"   ", ""}};
  int32_t v = 0;
  EXPECT_EQ(in.Input.ReadInteger(v), TResult::EndOfInput);
}

// A line is asked for only when the program needs it, so that a prompt written before a READ
// appears before the console waits; READLN of the last value's line asks for nothing more.
TEST(MachineInput, LinesAreFetchedOnDemand) {
  TLines in{{"5", "6"}};
  EXPECT_EQ(in.Calls, 0);
  int32_t v = 0;
  in.Input.ReadInteger(v);
  EXPECT_EQ(in.Calls, 1);
  EXPECT_TRUE(in.Input.SkipLine());
  EXPECT_EQ(in.Calls, 1);
  in.Input.Reset();
  in.Input.ReadInteger(v);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(in.Calls, 2);
}

} // namespace
} // namespace concurro
