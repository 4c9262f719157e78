// Strange console lines against a stopped parallel program: thousands of lines made of command
// words, variable names, selectors, numbers of every size and sign, control characters and
// overlong text. The session must end normally and never read outside a table (the test is
// meant for the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "temp_dir.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

constexpr const char *Program = R"(PROGRAM FUZZ;
CONST N = 3; HALF = 0.5;
TYPE LINK = ^NODE; NODE = RECORD V: INTEGER; NEXT: LINK END;
VAR I, K: INTEGER; R: REAL; L: SPINLOCK; P: LINK;
  A: ARRAY [-1..N] OF INTEGER;
  M: ARRAY [1..2, 0..1] OF NODE;
  C: CHANNEL OF INTEGER;
PROCEDURE WORK(VAR X: INTEGER; Y: INTEGER);
BEGIN
  X := X + Y
END;
BEGIN
  NEW(P); P^.NEXT := P; R := HALF;
  FORALL I := 1 TO N DO
    VAR T: INTEGER;
    BEGIN
      T := I; C := T;
      WORK(A[I], T)
    END;
  FOR I := 1 TO N DO K := C;
  WRITELN(K)
END.
)";

// Pieces of console lines; a line is a few of them glued together with or without blanks.
const char *const Pieces[] = {
    "RUN",     "CONT",    "STEP",  "PROCESS", "BREAK",       "CLEAR",     "TRACE",    "WRITE",
    "DISPLAY", "STATUS",  "TIME",  "UTIL",    "UTILIZATION", "PROFILE",   "OFF",      "ALARM",
    "STACK",   "LIST",    "CODE",  "DELAY",   "OUTFILE",     "NOOUTFILE", "GRFILE",   "NOGRFILE",
    "HELP",    "I",       "K",     "R",       "L",           "P",         "A",        "M",
    "C",       "N",       "HALF",  "X",       "Y",           "T",         "V",        "NEXT",
    "WORK",    "INTEGER", "0",     "1",       "2",           "3",         "-1",       "10",
    "19",      "32765",   "32766", "99999",   "100000",      "123456789", "00000012", "-",
    ":",       "[",       "]",     ",",       ".",           "^",         "?",        "*",
    "\b",      "\t",      "\x01",  "\x7f",    "\xff",        "0:512",     "0:39",     "-5:3",
};

const char *const Names[] = {"I", "K", "R", "L", "P", "A", "M", "C", "N", "HALF", "X", "Y", "T"};
const char *const Processes[] = {"0", "0", "0", "1", "2", "3", "-1", "123456789", ""};
const char *const Numbers[] = {"0",     "1",         "2",        "3", "-1", "-2",
                               "32765", "123456789", "00000002", "",  "Z"};

TEST(DebuggerConsoleFuzz, StrangeLinesNeverBreakTheSession) {
  const TTempDir temp("concurro-fuzz");
  const fs::path &dir = temp.Path;

  std::mt19937 random(20261216);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int session = 0; session < 8; ++session) {
    std::string input = "BREAK 17\nRUN\n";
    for (int line = 0; line < 400; ++line) {
      std::string text;
      if (pick(2) == 0) {
        // A variable designator after WRITE or TRACE: process, name and a few selectors.
        text = pick(3) ? "WRITE " : "TRACE ";
        text += std::string(Processes[pick(int(std::size(Processes)))]) + " ";
        text += Names[pick(int(std::size(Names)))];
        for (int k = pick(4); k > 0; --k) {
          const std::string n = Numbers[pick(int(std::size(Numbers)))];
          const std::string selectors[] = {
              "[" + n + "]", "[" + n + "," + n + "]", "[" + n, ".V", ".NEXT", ".", "^", " "};
          text += selectors[pick(int(std::size(selectors)))];
        }
      } else {
        const int pieces = 1 + pick(5);
        for (int k = 0; k < pieces; ++k) {
          text += Pieces[pick(int(std::size(Pieces)))];
          if (pick(3) != 0) text += ' ';
        }
      }
      if (pick(40) == 0) text += std::string(size_t(100 + pick(100)), pick(2) ? ' ' : 'Q');
      // Long listings only slow the test down.
      if (text.rfind("STACK", 0) == 0 || text.rfind("CODE", 0) == 0) text = "TIME";
      input += text + "\n";
    }
    input += "RUN\nEXIT\n";
    TScriptedConsole console(input);
    const TCompileResult result = CompileCommand(Program, console, dir);
    ASSERT_EQ(result.Outcome, TCompileOutcome::NoErrors) << result.Listing;
    const std::string &t = console.Transcript();
    EXPECT_NE(t.find("Break At 17"), std::string::npos);
    EXPECT_NE(t.rfind("TERMINATE CONCURRO INTERPRETER"), std::string::npos)
        << "session " << session;
  }
}

} // namespace
} // namespace concurro
