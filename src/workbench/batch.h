// Batch runs: one program compiled and run without prompts under a fixed list of debugger
// commands, and its result as a record (text, one JSON object, or one CSV row) for grading
// and sweeps. The command line runs many of these side by side; the window and the browser
// page can show the same record.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace concurro {

class TDebugger;

struct TBatchOptions {
  std::string Commands = "RUN\n"; // the debugger's console input; its end acts as EXIT
  bool HasInput = false;          // Input becomes inwks.txt and INFILE is in force
  std::string Input;
  uint64_t MaxSteps = 0;     // 0: no limit
  double TimeoutSeconds = 0; // 0: no limit
  bool HasDelay = false;
  int32_t Delay = 10;
  bool Congestion = false;
  bool HasVariation = false; // VARIATION ON with this seed, asked for no more
  double VariationSeed = 0;
};

struct TBatchCompileError {
  int Line = 0;
  int Column = 0;
  int Number = 0;
  std::string Message; // the key word of the listing, without its padding
};

enum class TBatchCompile {
  Ok,     // compiled without errors
  Errors, // compile errors, listed in Errors
  Failed, // the compilation could not end (empty text, program incomplete, a full table)
};

enum class TBatchEnd {
  NotRun,       // not compiled, or the commands never ran it
  Normal,       // the program ended
  RuntimeError, // HALT with a run-time error
  Deadlock,
  Limit,   // stopped by --max-steps or --timeout
  Stopped, // stopped at a breakpoint, step or alarm of the commands and left there
};

struct TBatchResult {
  std::string File;
  TBatchCompile Compile = TBatchCompile::Failed;
  std::vector<TBatchCompileError> Errors;
  std::string Failure;    // why the compilation could not end (TBatchCompile::Failed)
  std::string Output;     // what the program wrote (every run of the commands)
  std::string Transcript; // the whole console text of the session
  TBatchEnd End = TBatchEnd::NotRun;
  int ErrorLine = 0;        // RuntimeError: the line of the HALT
  std::string ErrorMessage; // RuntimeError: its message; Limit: "steps" or "timeout"
  double SequentialTime = 0;
  double ParallelTime = 0;
  double Speedup = 0; // 0 when the parallel time is 0
  int Processors = 0;
};

// Compiles `text` and, when it compiles, runs the commands on it, with the work files in `dir`
// (which must exist; the work files there are replaced). Never throws for a bad program;
// throws std::runtime_error when the work files cannot be written.
TBatchResult RunBatchProgram(std::string_view file, std::string_view text,
                             const TBatchOptions &options, const std::filesystem::path &dir);

// How the debugger's last run ended (End, the error or limit, the times and the processors
// used), into `result`; nothing when no run has started.
void ReadRunEnd(TDebugger &debugger, TBatchResult &result);

// The compile errors of an error listing (errorwks.txt) with their line, column and message.
std::vector<TBatchCompileError> ParseErrorListing(std::string_view listing);

// What the program's record adds to the exit status of a batch: 0 compiled and ended
// normally, 1 compile errors, 3 a run-time error, deadlock, limit or a stop.
int BatchStatus(const TBatchResult &result);

std::string_view BatchEndName(TBatchEnd end);             // "normal", "error", "deadlock", ...
std::string_view BatchCompileName(TBatchCompile compile); // "ok", "errors", "failed"

// The records. Each ends with a line end; the JSON record is one line.
std::string FormatBatchText(const TBatchResult &result);
std::string FormatBatchJson(const TBatchResult &result);
std::string BatchCsvHeader();
std::string FormatBatchCsv(const TBatchResult &result);
// FILE:LINE:COLUMN: error NUMBER: MESSAGE, one line per error, the form editors read.
std::string FormatCheckLines(const TBatchResult &result);

} // namespace concurro
