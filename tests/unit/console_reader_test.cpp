// The debugger's line reader: words, numbers, ranges, number arguments with their prompt, and
// lines with backspaces, tabs, overlong text and bytes outside ASCII.
#include <gtest/gtest.h>

#include <string>

#include "debugger/console_reader.h"
#include "workbench/scripted_console.h"

namespace concurro {
namespace {

// A reader over the given console input with its first line already read.
struct TReaderFixture {
  explicit TReaderFixture(std::string input) : Console(std::move(input)), Reader(Console) {
    Reader.ReadLine();
  }
  std::string Rest() { // what the reader has not consumed yet
    if (Reader.EndOfLine) return {};
    return std::string(&Reader.Line[Reader.Position],
                       std::size_t(Reader.LineLength - Reader.Position + 1));
  }
  TScriptedConsole Console;
  TConsoleReader Reader;
};

TEST(ConsoleReader, ReadsWordsCutToTenCharacters) {
  struct TCase {
    const char *Line;
    bool Found;
    const char *Word; // 10 characters
    const char *Rest;
  } cases[] = {
      {"run", true, "RUN       ", ""},
      {"  Step 5", true, "STEP      ", " 5"},
      {"UTILIZATIONS", true, "UTILIZATIO", ""},
      {"abcdefghijklmnop:3", true, "ABCDEFGHIJ", ":3"},
      {"a_1b-2", true, "A_1B      ", "-2"},
      {"_X", false, "          ", "_X"},
      {"5X", false, "          ", "5X"},
      {"", false, "          ", ""},
      {"   ", false, "          ", ""},
      {"\xC3\xA9t\xC3\xA9", false, "          ", "\xC3\xA9T\xC3\xA9"},
  };
  for (const TCase &c : cases) {
    TReaderFixture f(c.Line);
    EXPECT_EQ(f.Reader.ReadWord(), c.Found) << c.Line;
    EXPECT_EQ(NameText(f.Reader.Word), c.Word) << c.Line;
    EXPECT_EQ(f.Rest(), c.Rest) << c.Line;
  }
}

TEST(ConsoleReader, ReadsNumbersOfAtMostEightDigitsUpTo32765) {
  struct TCase {
    const char *Line;
    bool Found;
    int Number;
    const char *Rest;
  } cases[] = {
      {"42", true, 42, ""},
      {"  -7 x", true, -7, " X"},
      {"32765", true, 32765, ""},
      {"-32765", true, -32765, ""},
      {"32766", false, 0, ""},
      {"00000123", true, 123, ""}, // eight digits are still a number
      {"000000123", false, 0, ""}, // nine are not, and all of them are consumed
      {"12ab", true, 12, "AB"},
      {"- 7", false, 0, " 7"}, // the minus is consumed, the digits must follow it
      {"x7", false, 0, "X7"},
      {"", false, 0, ""},
  };
  for (const TCase &c : cases) {
    TReaderFixture f(c.Line);
    f.Reader.Number = 0;
    EXPECT_EQ(f.Reader.ReadNumber(), c.Found) << c.Line;
    if (c.Found) {
      EXPECT_EQ(f.Reader.Number, c.Number) << c.Line;
    }
    EXPECT_EQ(f.Rest(), c.Rest) << c.Line;
  }
}

TEST(ConsoleReader, ReadsRangesOverThePresets) {
  struct TCase {
    const char *Line;
    bool Error;
    int First, Last;
  } cases[] = {
      {"", false, 1, 40}, // nothing given: the presets stay
      {"   ", false, 1, 40},     {"7", false, 7, 7},     {"5:3", false, 5, 3},
      {" 2 : 9", false, 2, 9},   {"-3:4", false, -3, 4}, // the caller judges the values
      {"1:2 junk", false, 1, 2}, {"3:", true, 3, 40},    {"3 4", true, 3, 40},
      {"x", true, 1, 40},        {":4", true, 1, 4},     {"99999:2", true, 1, 2},
  };
  for (const TCase &c : cases) {
    TReaderFixture f(c.Line);
    int first = 1, last = 40;
    EXPECT_EQ(f.Reader.ReadRange(first, last), c.Error) << c.Line;
    EXPECT_EQ(first, c.First) << c.Line;
    EXPECT_EQ(last, c.Last) << c.Line;
  }
}

TEST(ConsoleReader, NumberArgumentPromptsUntilALineAnswers) {
  struct TCase {
    const char *Input; // the command's own line first, then the answers
    int Result;
    int Prompts;
  } cases[] = {
      {"BREAK 12", 12, 0},
      {"BREAK\n\n   \n12", 12, 3}, // empty answers ask again
      {"BREAK\n7 8", 7, 1},
      {"BREAK\nX", -1, 1}, // an answer that is no number is an invalid value
      {"BREAK Y", -1, 0},
      {"BREAK 32766\n5", 5, 1}, // the digits were consumed, so the line is exhausted
      {"BREAK", -1, 1},         // the input ends while the prompt waits
  };
  for (const TCase &c : cases) {
    TReaderFixture f(c.Input);
    f.Reader.ReadWord();
    EXPECT_EQ(f.Reader.ReadNumberArgument("At Line:  "), c.Result) << c.Input;
    std::string prompts;
    for (int i = 0; i < c.Prompts; ++i)
      prompts += "At Line:  ";
    EXPECT_EQ(f.Console.Transcript(), prompts) << c.Input;
  }
}

TEST(ConsoleReader, ExpectLineEndAcceptsOnlyBlanks) {
  TReaderFixture blanks("RUN    ");
  blanks.Reader.ReadWord();
  EXPECT_TRUE(blanks.Reader.ExpectLineEnd());
  EXPECT_EQ(blanks.Console.Transcript(), "");

  TReaderFixture more("RUN FAST");
  more.Reader.ReadWord();
  EXPECT_FALSE(more.Reader.ExpectLineEnd());
  EXPECT_EQ(more.Console.Transcript(), "INVALID COMMAND\n");
}

TEST(ConsoleReader, StoresStrangeLinesSafely) {
  struct TCase {
    std::string Input;
    std::string Line;
  } cases[] = {
      {"LX\bIST", "LIST"},
      {"\b\b\bab", "AB"}, // backspaces at the start are ignored
      {"ab\b\b\b", ""},
      {"a\tb\r\n", "A\tB"}, // tabs are kept; CR LF ends the line
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"\xFF\xC3\xA9z", "\xFF\xC3\xA9Z"}, // only a..z change case
      {std::string(130, 'q'), std::string(121, 'Q')},
      // past the 121st character even backspaces are dropped
      {std::string(121, 'q') + "\b\bZ", std::string(121, 'Q')},
  };
  for (const TCase &c : cases) {
    TReaderFixture f(c.Input);
    EXPECT_EQ(std::string(&f.Reader.Line[1], std::size_t(f.Reader.LineLength)), c.Line);
    EXPECT_EQ(f.Reader.EndOfLine, c.Line.empty());
    EXPECT_EQ(f.Reader.CurrentChar, c.Line.empty() ? ' ' : c.Line[0]);
    // Walking off the end keeps reading blanks without leaving the line.
    for (int i = 0; i < 200; ++i)
      f.Reader.NextChar();
    EXPECT_TRUE(f.Reader.EndOfLine);
    EXPECT_EQ(f.Reader.CurrentChar, ' ');
  }
}

TEST(ConsoleReader, TheEndOfInputReadsAsEmptyLines) {
  TReaderFixture f("ONE");
  EXPECT_FALSE(f.Reader.InputEnded());
  EXPECT_FALSE(f.Reader.ReadLine());
  EXPECT_TRUE(f.Reader.InputEnded());
  EXPECT_TRUE(f.Reader.EndOfLine);
  EXPECT_EQ(f.Reader.LineLength, 0);
}

} // namespace
} // namespace concurro
