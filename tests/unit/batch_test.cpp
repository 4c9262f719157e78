// Batch runs: how each kind of program ends under each option, the compile errors read back
// from the listing, and the three record formats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "temp_dir.h"
#include "workbench/batch.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace concurro {
namespace {

// Each test compiles one of these small programs through RunBatchProgram into the fixture's
// temporary directory and checks the returned TBatchResult: how the run ended, its output, error
// line and message, times, processor count, and the exit status from BatchStatus. The programs are
// written so that each one reaches a different end: normal, run-time error, deadlock, endless
// loop, reading input, or a message between processors. Other tests feed a hand-made listing to
// ParseErrorListing, drive an interactive session through CompileCommandWith with stop callbacks,
// and check the JSON, CSV and text forms that the Format functions make from a result.
constexpr const char *Hello = "PROGRAM H;\nBEGIN\n  WRITELN('HI, \"YOU\"');\n  WRITELN(42)\nEND.\n";
constexpr const char *Divide =
    "PROGRAM D;\nVAR X: INTEGER;\nBEGIN\n  X := 0;\n  X := 5 DIV X\nEND.\n";
constexpr const char *Forever = "PROGRAM F;\nVAR X: INTEGER;\nBEGIN\n  X := 0;\n"
                                "  WHILE TRUE DO X := X + 1\nEND.\n";
// Expected to end as a deadlock at JOIN, after WAIT has been written.
constexpr const char *Deadlock = "PROGRAM DL;\nBEGIN\n  WRITELN('WAIT');\n  JOIN\nEND.\n";
constexpr const char *Reader = "PROGRAM R;\nVAR A, B: INTEGER;\nBEGIN\n  READ(A, B);\n"
                               "  WRITELN(A + B)\nEND.\n";
// A message over five links of a line: its time depends on the communication delay.
constexpr const char *Line = "PROGRAM CH;\nARCHITECTURE LINE(8);\nVAR C: CHANNEL OF INTEGER;\n"
                             "BEGIN\n  FORK (@ 5 PORT C) WRITELN(C);\n  C := 42;\n  JOIN\nEND.\n";

class BatchTest : public testing::Test {
protected:
  TBatchResult Run(const char *text, const TBatchOptions &options = {}) {
    // Every program is saved as p.ccf, which is why the expected check lines, CSV rows and JSON
    // file fields begin with that name.
    return RunBatchProgram("p.ccf", text, options, Temp.Path);
  }
  // Each test gets its own fixture and so its own directory.
  TTempDir Temp{"concurro-batch"};
};

TEST_F(BatchTest, HowEachRunEnds) {
  TBatchOptions steps;
  steps.MaxSteps = 5000;
  TBatchOptions timeout;
  timeout.TimeoutSeconds = 0.05;
  TBatchOptions input;
  input.HasInput = true;
  input.Input = "20\n22\n";
  TBatchOptions breakpoint;
  breakpoint.Commands = "BREAK 5\nRUN\n";
  TBatchOptions noRun;
  noRun.Commands = "LIST\n";
  struct TCase {
    const char *Name;
    const char *Text;
    TBatchOptions Options;
    TBatchEnd End;
    std::string Output;
    std::string Message; // the run-time error's message, or the limit
    int ErrorLine;
    // Status is what BatchStatus returns: the table expects 0 for a normal end and for a run that
    // never started, and 3 for every other end; compile failures give 1 in a later test.
    int Status;
  } cases[] = {
      {"normal end", Hello, {}, TBatchEnd::Normal, "HI, \"YOU\"\n        42\n", "", 0, 0},
      {"run-time error", Divide, {}, TBatchEnd::RuntimeError, "", "DIVISION BY 0", 5, 3},
      {"deadlock", Deadlock, {}, TBatchEnd::Deadlock, "WAIT\n", "", 0, 3},
      {"step limit", Forever, steps, TBatchEnd::Limit, "", "steps", 0, 3},
      {"timeout", Forever, timeout, TBatchEnd::Limit, "", "timeout", 0, 3},
      {"input file", Reader, input, TBatchEnd::Normal, "        42\n", "", 0, 0},
      {"no input", Reader, {}, TBatchEnd::RuntimeError, "", "READING PAST END OF FILE", 4, 3},
      {"breakpoint left", Forever, breakpoint, TBatchEnd::Stopped, "", "", 0, 3},
      {"commands without RUN", Hello, noRun, TBatchEnd::NotRun, "", "", 0, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchResult r = Run(c.Text, c.Options);
    EXPECT_EQ(r.Compile, TBatchCompile::Ok);
    EXPECT_EQ(r.End, c.End);
    // Integers are written right-aligned in ten columns, so 42 appears as eight blanks then 42.
    EXPECT_EQ(r.Output, c.Output);
    EXPECT_EQ(r.ErrorMessage, c.Message);
    EXPECT_EQ(r.ErrorLine, c.ErrorLine);
    EXPECT_EQ(BatchStatus(r), c.Status);
    // Nothing ran, so there are no times or processors to check.
    if (c.End == TBatchEnd::NotRun) continue;
    // The record's figures are the run's own report, where the run reports them.
    if (c.End == TBatchEnd::Normal || c.End == TBatchEnd::RuntimeError) {
      // The times are truncated to whole numbers, the form in which the run prints them in its own
      // report.
      const std::string report =
          "SEQUENTIAL EXECUTION TIME: " + std::to_string(int64_t(r.SequentialTime)) +
          "\nPARALLEL EXECUTION TIME: " + std::to_string(int64_t(r.ParallelTime)) + "\n";
      EXPECT_NE(r.Transcript.find(report), std::string::npos) << r.Transcript;
    }
    // None of these programs declares an ARCHITECTURE, so each is expected to use one processor.
    EXPECT_GT(r.ParallelTime, 0);
    EXPECT_EQ(r.Processors, 1);
  }
}

TEST_F(BatchTest, StepLimitStopsSoonAfterTheLimit) {
  TBatchOptions options;
  options.MaxSteps = 100000;
  TBatchResult r = Run(Forever, options);
  // Five instruction units a loop turn, and the limit is looked at within a few turns.
  EXPECT_GE(r.SequentialTime, 100000);
  // The margin of 100 units allows twenty loop turns of five units each past the limit.
  EXPECT_LT(r.SequentialTime, 100100);
  EXPECT_NE(r.Transcript.find("Break At 5"), std::string::npos);
}

TEST_F(BatchTest, MachineOptionsChangeTheTimes) {
  TBatchResult plain = Run(Line);
  TBatchOptions slow;
  slow.HasDelay = true;
  slow.Delay = 100;
  TBatchResult delayed = Run(Line, slow);
  ASSERT_EQ(plain.End, TBatchEnd::Normal);
  ASSERT_EQ(delayed.End, TBatchEnd::Normal);
  // With a delay of 100 the message to processor 5 takes longer, so only the parallel time grows.
  EXPECT_GT(delayed.ParallelTime, plain.ParallelTime);
  EXPECT_EQ(plain.Output, "        42\n");
  // The main program and the forked process on processor 5 make two processors.
  EXPECT_EQ(plain.Processors, 2);

  TBatchOptions varied;
  varied.HasVariation = true;
  varied.VariationSeed = 7;
  TBatchResult first = Run(Line, varied);
  TBatchResult again = Run(Line, varied);
  // The same seed must give the same processor speeds, and so the same time on both runs.
  EXPECT_EQ(first.ParallelTime, again.ParallelTime); // the seed decides the speeds
  EXPECT_NE(first.ParallelTime, plain.ParallelTime);
  EXPECT_EQ(first.Transcript.find("Seed"), std::string::npos); // nobody was asked for it
}

TEST_F(BatchTest, CompileErrorsAndFailures) {
  // The missing semicolon after INTEGER is reported at 3:6 as error 14, and the undeclared Y at
  // 4:4 as error 0; the format is file:line:column: error number: message.
  TBatchResult errors = Run("PROGRAM BAD;\nVAR X: INTEGER\nBEGIN\n  Y := 1\nEND.\n");
  EXPECT_EQ(errors.Compile, TBatchCompile::Errors);
  EXPECT_EQ(errors.End, TBatchEnd::NotRun);
  EXPECT_EQ(BatchStatus(errors), 1);
  ASSERT_EQ(errors.Errors.size(), 2u);
  EXPECT_EQ(FormatCheckLines(errors), "p.ccf:3:6: error 14: ;\n"
                                      "p.ccf:4:4: error 0: UNDEF ID\n");

  // A program cut short fails as a whole rather than giving listed errors; only the last check
  // line is fixed here.
  TBatchResult incomplete = Run("PROGRAM P;\nBEGIN\n");
  EXPECT_EQ(incomplete.Compile, TBatchCompile::Failed);
  EXPECT_EQ(incomplete.Failure, "PROGRAM INCOMPLETE");
  EXPECT_EQ(BatchStatus(incomplete), 1);
  EXPECT_TRUE(FormatCheckLines(incomplete).ends_with("p.ccf: error: PROGRAM INCOMPLETE\n"));

  // Empty text gives the failure as the only check line.
  TBatchResult empty = Run("");
  EXPECT_EQ(empty.Compile, TBatchCompile::Failed);
  EXPECT_EQ(FormatCheckLines(empty), "p.ccf: error: You must edit a program first!\n");
}

// An interactive session's host reads the record of each stop off the debugger, as the browser
// page does: a RUN that halts, then one that stops at a breakpoint.
TEST_F(BatchTest, EveryStopOfASessionGivesItsRecord) {
  std::vector<TBatchResult> stops;
  int runStopped = 0;
  TSessionOptions options;
  options.RunStopped = [&] { ++runStopped; };
  options.StoppedIn = [&](TDebugger &debugger) {
    // StoppedIn must run after RunStopped has counted the same stop, so the count is always one
    // ahead of the records taken so far.
    EXPECT_EQ(runStopped, int(stops.size()) + 1) << "RunStopped comes first";
    ReadRunEnd(debugger, stops.emplace_back());
  };
  TScriptedConsole console("RUN\nBREAK 5\nRUN\nEXIT\n");
  CompileCommandWith(Divide, console, Temp.Path, options);
  ASSERT_EQ(stops.size(), 2u) << console.Transcript();
  EXPECT_EQ(stops[0].End, TBatchEnd::RuntimeError);
  EXPECT_EQ(stops[0].ErrorLine, 5);
  EXPECT_FALSE(stops[0].ErrorMessage.empty());
  EXPECT_GT(stops[0].SequentialTime, 0);
  EXPECT_EQ(stops[1].End, TBatchEnd::Stopped);
  EXPECT_EQ(runStopped, 2);
}

TEST(BatchListing, MarksGiveLinesColumnsAndKeyWords) {
  const std::string listing = "\n"
                              "    3 FUNCTION F(X: INTEGER): V; \n"
                              " ****                           ^15\n"
                              "\n"
                              "   12 X := 1;  Y = 2; \n"
                              " ****  ^56       ^ 6\n"
                              " COMPILATION ERRORS\n\n KEY WORDS\n"
                              "6   SYNTAX    \n15   FUNC. TYPE\n56   BEGIN     \n";
  // Columns come from caret positions minus the six-character line prefix: the caret at index 32
  // gives column 27, and the one at index 17 gives column 12; a blank between caret and number is
  // allowed, and messages lose their trailing blanks.
  std::vector<TBatchCompileError> errors = ParseErrorListing(listing);
  ASSERT_EQ(errors.size(), 3u);
  const TBatchCompileError expected[] = {
      {3, 27, 15, "FUNC. TYPE"}, {12, 2, 56, "BEGIN"}, {12, 12, 6, "SYNTAX"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i].Line, expected[i].Line);
    EXPECT_EQ(errors[i].Column, expected[i].Column);
    EXPECT_EQ(errors[i].Number, expected[i].Number);
    EXPECT_EQ(errors[i].Message, expected[i].Message);
  }
  EXPECT_TRUE(ParseErrorListing("").empty());
}

TEST_F(BatchTest, RecordFormats) {
  TBatchResult hello = Run(Hello);
  TBatchResult divide = Run(Divide);
  TBatchResult bad = Run("PROGRAM BAD;\nBEGIN\n  Y := 1\nEND.\n");

  // JSON: one line per record, every field present, output with its quotes and line ends.
  const std::string json = FormatBatchJson(hello);
  // The only line end is the last character, so records can be read one per line.
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  nlohmann::json j = nlohmann::json::parse(json);
  EXPECT_EQ(j["file"], "p.ccf");
  EXPECT_EQ(j["compile"], "ok");
  EXPECT_EQ(j["end"], "normal");
  EXPECT_EQ(j["output"], "HI, \"YOU\"\n        42\n");
  EXPECT_EQ(j["sequential_time"], hello.SequentialTime);
  EXPECT_EQ(j["processors"], 1);
  EXPECT_TRUE(j["error"].is_null());
  nlohmann::json d = nlohmann::json::parse(FormatBatchJson(divide));
  EXPECT_EQ(d["end"], "error");
  EXPECT_EQ(d["error"]["line"], 5);
  EXPECT_EQ(d["error"]["message"], "DIVISION BY 0");
  nlohmann::json b = nlohmann::json::parse(FormatBatchJson(bad));
  EXPECT_EQ(b["compile"], "errors");
  EXPECT_EQ(b["errors"][0]["line"], 3);
  EXPECT_EQ(b["errors"][0]["message"], "UNDEF ID");
  // Bytes that are not UTF-8 still give valid JSON.
  TBatchResult odd = hello;
  odd.Output = "\xff\x01";
  // The invalid byte becomes the UTF-8 encoding of the Unicode replacement character, while the
  // control byte is kept.
  EXPECT_EQ(nlohmann::json::parse(FormatBatchJson(odd))["output"], "\xef\xbf\xbd\x01");

  // CSV: one row per record; a field with a comma, quote or line end is quoted.
  const std::string t = std::to_string(int64_t(hello.SequentialTime));
  // Columns: file, compile, compile errors, end, error line, error message, sequential time,
  // parallel time, speedup, processors, output; equal times give speedup 1.00, and quotes inside
  // the output are doubled.
  EXPECT_EQ(FormatBatchCsv(hello),
            "p.ccf,ok,,normal,,," + t + "," + t + ",1.00,1,\"HI, \"\"YOU\"\"\n        42\n\"\n");
  // A compile error is written as line:column without the file name, the end is none, and all run
  // fields stay empty.
  EXPECT_EQ(FormatBatchCsv(bad), "p.ccf,errors,3:4: error 0: UNDEF ID,none,,,,,,,\n");
  EXPECT_EQ(FormatBatchCsv(divide).substr(0, 45), "p.ccf,ok,,error,5,DIVISION BY 0,8,8,1.00,1,\n");

  // Text: the end, the figures, the output indented.
  EXPECT_EQ(FormatBatchText(hello), "p.ccf: ended normally\n  sequential time " + t +
                                        ", parallel time " + t +
                                        ", speedup 1.00, processors 1\n  | HI, \"YOU\"\n  |"
                                        "         42\n");
  // A compile failure gives the error count followed by each check line, indented.
  EXPECT_EQ(FormatBatchText(bad), "p.ccf: 1 compile error\n  p.ccf:3:4: error 0: UNDEF ID\n");
}

} // namespace
} // namespace concurro
