// The Compile command and its session: the outcome of each kind of editor text, what stays on
// disk afterwards, and that a session starts from fresh flags and files whatever the last did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"
#include "workbench/terminal_console.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

class SessionTest : public testing::Test {
protected:
  void Put(const char *name, const std::string &text) {
    std::ofstream(Dir / name, std::ios::binary) << text;
  }
  std::string Get(const char *name) {
    std::ifstream file(Dir / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  TTempDir Temp{"concurro-session"};
  fs::path Dir = Temp.Path;
};

constexpr const char *GoodProgram = "PROGRAM GOOD;\nVAR X: INTEGER;\nBEGIN\n  X := 1\nEND.\n";

TEST_F(SessionTest, OutcomeFollowsTheEditorText) {
  struct TCase {
    const char *Name;
    std::string Text;
    TCompileOutcome Outcome;
    bool DebuggerRan;
    const char *ListingHas; // a piece of the listing ("" for none at all)
    const char *Cause;      // why a failed session failed: the last line read
  } cases[] = {
      {"empty editor", "", TCompileOutcome::NoText, false, "", ""},
      {"error-free", GoodProgram, TCompileOutcome::NoErrors, true, "No Errors", ""},
      {"undeclared name", "PROGRAM BAD;\nBEGIN\n  Y := 1\nEND.\n", TCompileOutcome::CompileErrors,
       false, " COMPILATION ERRORS", ""},
      {"only blank lines", "\n  \n", TCompileOutcome::Failed, false, " PROGRAM INCOMPLETE",
       "the program is incomplete: the text ends after line 2, a blank line"},
      {"no END", "PROGRAM P;\nBEGIN\n", TCompileOutcome::Failed, false, " PROGRAM INCOMPLETE",
       "the program is incomplete: the text ends after line 2: BEGIN"},
      {"no final period", "PROGRAM P;\nBEGIN\n  WRITELN(1)\nEND\n", TCompileOutcome::Failed, false,
       " PROGRAM INCOMPLETE", "the program is incomplete: the text ends after line 4: END"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Put("errorwks.txt", "stale listing");
    TScriptedConsole console("EXIT\n");
    TCompileResult result = CompileCommand(c.Text, console, Dir);
    EXPECT_EQ(result.Outcome, c.Outcome);
    EXPECT_EQ(console.Transcript().find("Ready\n*") != std::string::npos, c.DebuggerRan);
    if (*c.ListingHas) {
      EXPECT_NE(result.Listing.find(c.ListingHas), std::string::npos) << result.Listing;
    } else {
      EXPECT_EQ(result.Listing, "");
    }
    EXPECT_EQ(result.Listing.find("stale"), std::string::npos);
    EXPECT_EQ(result.Cause, c.Cause);
    EXPECT_EQ(result.CompilerStopped, c.Outcome == TCompileOutcome::Failed);
    if (c.Outcome == TCompileOutcome::Failed) {
      EXPECT_EQ(FailureReport(result), std::string(FailureMessage) + "\n" + c.Cause);
    }
    if (c.Outcome == TCompileOutcome::NoText) {
      EXPECT_FALSE(fs::exists(Dir / "tempwks.txt"));
      EXPECT_EQ(console.Title(), ""); // no session started
    } else {
      EXPECT_EQ(console.Title(), ConsoleTitle);
    }
  }
}

TEST_F(SessionTest, AnErrorFreeCompileLeavesErrorFileEmpty) {
  TScriptedConsole console;
  TCompileResult result = CompileCommand(GoodProgram, console, Dir);
  EXPECT_EQ(result.Outcome, TCompileOutcome::NoErrors);
  EXPECT_EQ(Get("errorwks.txt"), "");
  EXPECT_EQ(result.Listing, "No Errors");
}

TEST_F(SessionTest, CrLfAndLfTextsGiveTheSameSession) {
  std::string lf = GoodProgram;
  std::string crlf;
  for (char ch : lf)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string transcripts[2], sources[2];
  const std::string *texts[2] = {&lf, &crlf};
  for (int i = 0; i < 2; ++i) {
    TScriptedConsole console("LIST\nCODE\n");
    EXPECT_EQ(CompileCommand(*texts[i], console, Dir).Outcome, TCompileOutcome::NoErrors);
    transcripts[i] = console.Transcript();
    sources[i] = Get("tempwks.txt");
  }
  EXPECT_EQ(sources[0], lf);
  EXPECT_EQ(sources[1], lf);
  EXPECT_EQ(transcripts[1], transcripts[0]);
  EXPECT_NE(transcripts[0].find("   5 END."), std::string::npos);
}

TEST_F(SessionTest, NextSessionStartsWithFlagsOffAndFreshFiles) {
  Put("inwks.txt", "1 2 3\n");
  TScriptedConsole first("INFILE\nGRFILE\nOUTFILE\nLIST 1\n");
  CompileCommand(GoodProgram, first, Dir);
  EXPECT_EQ(Get("outwks.txt"), "   1 PROGRAM GOOD;\n");

  TScriptedConsole second("LIST 1\n");
  CompileCommand(GoodProgram, second, Dir);
  // OUTFILE is off again: LIST writes to the console
  EXPECT_NE(second.Transcript().find("   1 PROGRAM GOOD;\n"), std::string::npos);
  EXPECT_EQ(Get("outwks.txt"), "");
  EXPECT_EQ(Get("graphwks.txt"), "");
  EXPECT_EQ(Get("inwks.txt"), "1 2 3\n");
}

// A session that fails for a reason outside the program names the file and the system's
// message, and never claims "No Errors".
TEST_F(SessionTest, AFailureOutsideTheProgramNamesItsCause) {
  struct TCase {
    const char *Blocked; // a work file replaced by a folder with something in it; "" for none
    const char *Folder;  // the session's folder under the test folder
    std::string Cause;
  } cases[] = {
      {"", "absent",
       "cannot create " + (Dir / "absent" / "tempwks.txt").string() +
           ": No such file or directory"},
      {"errorwks.txt", "", "cannot create " + (Dir / "errorwks.txt").string() + ": Is a directory"},
      {"outwks.txt", "", "cannot create " + (Dir / "outwks.txt").string() + ": Is a directory"},
      {"graphwks.txt", "", "cannot create " + (Dir / "graphwks.txt").string() + ": Is a directory"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Cause);
    if (*c.Blocked) fs::create_directories(Dir / c.Blocked / "kept");
    TScriptedConsole console("EXIT\n");
    TCompileResult result = CompileCommand(GoodProgram, console, Dir / c.Folder);
    EXPECT_EQ(result.Outcome, TCompileOutcome::Failed);
    EXPECT_FALSE(result.CompilerStopped);
    EXPECT_EQ(result.Cause, c.Cause);
    EXPECT_EQ(FailureReport(result), c.Cause);
    EXPECT_EQ(result.Listing.find("No Errors"), std::string::npos);
    if (*c.Blocked) fs::remove_all(Dir / c.Blocked);
  }
}

// On a terminal the title it had is pushed before the first title is set and popped when the
// console ends; a pipe gets neither.
TEST(TerminalConsole, TitleOnlyOnATerminalAndCrLfInput) {
  for (bool terminal : {false, true}) {
    std::istringstream in("LIST\r\nEXIT\n");
    std::ostringstream out;
    {
      TTerminalConsole console(in, out, terminal);
      console.SetTitle(ConsoleTitle);
      console.SetTitle(ConsoleTitle);
      console.Write("*");
      std::string line;
      ASSERT_TRUE(console.ReadLine(line));
      EXPECT_EQ(line, "LIST");
      ASSERT_TRUE(console.ReadLine(line));
      EXPECT_EQ(line, "EXIT");
      EXPECT_FALSE(console.ReadLine(line));
    }
    EXPECT_EQ(out.str(), terminal ? "\033[22;0t\033]0;CONCURRO DEBUGGER WINDOW\007"
                                    "\033]0;CONCURRO DEBUGGER WINDOW\007*\033[23;0t"
                                  : "*");
  }
}

// A session over work files kept in memory writes what one on disk writes, and no file at all.
TEST_F(SessionTest, InMemorySessionMatchesTheDiskSession) {
  const std::string program = "PROGRAM M;\nVAR C: CHAR;\nBEGIN\n  READ(C); WRITELN(ORD(C))\nEND.\n";
  const std::string commands = "INFILE\nOUTFILE\nRUN\nLIST 2\nTIME\nEXIT\n";
  Put("inwks.txt", "A\n");
  TScriptedConsole disk(commands);
  ASSERT_EQ(CompileCommand(program, disk, Dir).Outcome, TCompileOutcome::NoErrors);

  TTempDir unused{"concurro-memory"};
  TMemoryWorkFiles memory{{"tempwks.txt", TWorkFiles::SourceText(program)}, {"inwks.txt", "A\n"}};
  TScriptedConsole inMemory(commands);
  EXPECT_FALSE(TCompileSession(inMemory, unused.Path, {}, &memory).Run());
  EXPECT_EQ(inMemory.Transcript(), disk.Transcript());
  EXPECT_EQ(memory["outwks.txt"], Get("outwks.txt"));
  EXPECT_NE(memory["outwks.txt"].find("        65"), std::string::npos);
  EXPECT_EQ(memory["errorwks.txt"], "");
  EXPECT_TRUE(fs::is_empty(unused.Path));
}

// With an input folder (the window's choice when the program's folder cannot be written),
// INFILE reads the "inwks.txt" there and never one left in the work files' folder.
TEST_F(SessionTest, InputFolderHoldsTheInputFile) {
  const std::string program = "PROGRAM M;\nVAR C: CHAR;\nBEGIN\n  READ(C); WRITELN(ORD(C))\nEND.\n";
  TTempDir programFolder{"concurro-program"};
  std::ofstream(programFolder.Path / "inwks.txt", std::ios::binary) << "B\n";
  Put("inwks.txt", "A\n");
  TSessionOptions options;
  options.InputFolder = programFolder.Path;
  TScriptedConsole console("INFILE\nOUTFILE\nRUN\nEXIT\n");
  ASSERT_EQ(CompileCommandWith(program, console, Dir, options).Outcome, TCompileOutcome::NoErrors);
  EXPECT_NE(Get("outwks.txt").find("        66"), std::string::npos) << Get("outwks.txt");
  EXPECT_EQ(Get("inwks.txt"), "A\n");
  EXPECT_FALSE(fs::exists(programFolder.Path / "tempwks.txt"));
}

} // namespace
} // namespace concurro
