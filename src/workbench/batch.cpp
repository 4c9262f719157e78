// One batch run: the Compile command on a scripted console, the debugger's options and limits
// set before its command loop, and the record of how the last run ended read off the machine
// afterwards. The records' three forms and the editors' error lines.
#include "workbench/batch.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "compiler/compiler.h"
#include "debugger/debugger.h"
#include "machine/number_format.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace concurro {

namespace {

// Reads the file as raw bytes. A file that cannot be opened yields no characters, so the result is
// the empty string.
std::string ReadWholeFile(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Trailing carriage returns are stripped along with blanks, so a listing with CRLF line ends
// compares the same as one with LF.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  return text;
}

// Only the ASCII digits 0 to 9 count, with no sign. Empty text is not a number, so a blank field
// is never handed to std::stoi.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Why a compilation could not end: the message it left in the listing or on the console.
std::string FailureOf(std::string_view listing, std::string_view transcript) {
  // The listing is searched before the console transcript, and the first matching line wins. If
  // neither holds such a line, the fixed FailureMessage is returned.
  for (std::string_view text : {listing, transcript}) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
      std::string_view trimmed = TrimLeft(TrimRight(line));
      if (trimmed == "PROGRAM INCOMPLETE" ||
          (trimmed.starts_with("COMPILER TABLE FOR") && trimmed.ends_with("IS TOO SMALL")))
        return std::string(trimmed);
    }
  }
  return std::string(FailureMessage);
}

} // namespace

// If the program never started, the result's run fields are left as they were. Otherwise End, the
// timings and the processor count are filled in from the machine.
void ReadRunEnd(TDebugger &debugger, TBatchResult &result) {
  const TMachine &m = debugger.Machine;
  if (!m.ProgramStarted) return;
  switch (m.MachineStatus) {
  case StatusEnded: result.End = TBatchEnd::Normal; break;
  case StatusDeadlock: result.End = TBatchEnd::Deadlock; break;
  case StatusStopped:
    // A stop with no limit reached is what EndText calls a breakpoint, step or alarm. When a limit
    // was reached, ErrorMessage holds "steps" or "timeout", which EndText and the JSON "limit"
    // field read back.
    if (m.LimitReached == TRunLimit::None) {
      result.End = TBatchEnd::Stopped;
    } else {
      result.End = TBatchEnd::Limit;
      result.ErrorMessage = m.LimitReached == TRunLimit::Steps ? "steps" : "timeout";
    }
    break;
  // Every other status is a run-time error. It is located the same way as in the termination
  // report, at the line of the current process's Pc - 1.
  default: {
    const TProcess &p = m.Processes[size_t(m.CurrentProcess)];
    result.End = TBatchEnd::RuntimeError;
    result.ErrorLine = m.LineOfCode(p.Pc - 1);
    result.ErrorMessage = StatusMessage(m.MachineStatus);
    break;
  }
  }
  result.SequentialTime = m.SeqTime;
  result.ParallelTime = m.Processes[0].Time;
  // The speedup is 0 when the parallel time is 0. For example, 120 over 40 gives 3.
  result.Speedup = result.ParallelTime != 0 ? result.SequentialTime / result.ParallelTime : 0;
  result.Processors = m.ProcessorsUsed;
}

namespace {

std::string Fixed(double value, int decimals) {
  return FormatFixed(value, 1, decimals);
}

} // namespace

std::vector<TBatchCompileError> ParseErrorListing(std::string_view listing) {
  // An echoed line is its number right-aligned in five places and a blank; its marks follow
  // on a line that starts " ****", each "^" under the column with the number after it.
  std::vector<TBatchCompileError> errors;
  std::vector<std::string> keyWords(ErrorNumberCount);
  std::istringstream lines{std::string(listing)};
  std::string line;
  int lineNumber = 0;
  bool inKeyWords = false;
  while (std::getline(lines, line)) {
    std::string_view text = TrimRight(line);
    // The " KEY WORDS" heading starts the table of error texts. Every line after it is read only
    // as a table entry, so marks and echoed lines are recognised only before it.
    if (text == " KEY WORDS") {
      inKeyWords = true;
    } else if (inKeyWords) {
      // An entry is a number, three blanks and its text. For example, "7   text" stores "text" as
      // keyWords[7]. A line whose part before the gap is not all digits, or whose number is out of
      // range, is skipped.
      const size_t gap = text.find("   ");
      if (gap == std::string_view::npos || !AllDigits(text.substr(0, gap))) continue;
      const int n = std::stoi(std::string(text.substr(0, gap)));
      if (n >= 0 && n < ErrorNumberCount) keyWords[size_t(n)] = TrimRight(text.substr(gap + 3));
    } else if (text.starts_with(" ****")) {
      // For each caret, up to two characters after it, with leading blanks trimmed, must be
      // digits. The column is the caret's index minus 5, so the first source character of an
      // echoed line, at index 6, is column 1. For example, "^14" at index 12 gives column 7 and
      // error 14.
      for (size_t i = text.find('^'); i != std::string_view::npos; i = text.find('^', i + 1)) {
        std::string_view digits = TrimLeft(text.substr(i + 1, 2));
        if (!AllDigits(digits)) continue;
        errors.push_back({lineNumber, int(i) - 5, std::stoi(std::string(digits)), {}});
      }
    } else if (text.size() >= 6 && text[5] == ' ' && AllDigits(TrimLeft(text.substr(0, 5)))) {
      lineNumber = std::stoi(std::string(TrimLeft(text.substr(0, 5))));
    }
  }
  // Messages are attached only after the whole listing has been read, because the key-word table
  // follows the marks. An error number with no entry keeps an empty message.
  for (TBatchCompileError &e : errors)
    if (e.Number >= 0 && e.Number < ErrorNumberCount) e.Message = keyWords[size_t(e.Number)];
  return errors;
}

TBatchResult RunBatchProgram(std::string_view file, std::string_view text,
                             const TBatchOptions &options, const std::filesystem::path &dir) {
  TBatchResult result;
  result.File = file;
  // Work files from an earlier run are deleted first, so the error listing read after the session
  // cannot be a stale one.
  TWorkFiles::DeleteWorkFiles(dir);
  // Empty text is not compiled: the result carries only the file name and NoTextMessage, and its
  // compile state stays at its default.
  if (text.empty()) {
    result.Failure = NoTextMessage;
    return result;
  }
  TWorkFiles::WriteSourceFile(dir, text);
  std::string commands = options.Commands;
  if (options.HasInput) {
    std::ofstream input(dir / std::string(InputWorkFile), std::ios::binary | std::ios::trunc);
    input << options.Input;
    if (!input.flush()) throw std::runtime_error("cannot write " + std::string(InputWorkFile));
    // INFILE is put before the scripted commands, so that it is the first command given, ahead of
    // all the user's commands.
    commands = "INFILE\n" + commands;
  }

  TScriptedConsole console(commands);
  bool hadErrors = false;
  bool failed = false;
  try {
    TCompileSession session(console, dir);
    session.BeforeCommands = [&](TDebugger &debugger) {
      // Delay and congestion are set only for a machine that is not shared. SeedGiven is set
      // together with VariationOn, so RunInit takes the seed as given and never prompts the
      // scripted console for one.
      TMachineOptions &o = debugger.Options;
      if (!debugger.Machine.IsShared()) {
        if (options.HasDelay) o.CommDelay = options.Delay;
        o.CongestionOn = options.Congestion;
      }
      o.VariationOn = options.HasVariation;
      o.SeedGiven = options.HasVariation;
      o.Seed = options.VariationSeed;
      debugger.Machine.Limits = {options.MaxSteps, options.TimeoutSeconds};
      debugger.Machine.ProgramTextCopy = &result.Output;
    };
    session.AfterCommands = [&](TDebugger &debugger) {
      ReadRunEnd(debugger, result);
      // The machine copies program output into result.Output only during the command loop. The
      // pointer is cleared afterwards, so the machine keeps no pointer into this local result.
      debugger.Machine.ProgramTextCopy = nullptr;
    };
    hadErrors = session.Run();
  } catch (...) {
    // Any exception out of the session counts as a failed compilation. Its reason is then looked
    // for in the listing and the transcript.
    failed = true;
  }
  result.Transcript = console.Transcript();
  const std::string listing = ReadWholeFile(dir / std::string(ErrorWorkFile));
  if (failed) {
    result.Compile = TBatchCompile::Failed;
    result.Failure = FailureOf(listing, result.Transcript);
    // Marks are parsed even on failure, so errors already listed before the compilation stopped
    // are reported too.
    result.Errors = ParseErrorListing(listing);
  } else if (hadErrors) {
    result.Compile = TBatchCompile::Errors;
    result.Errors = ParseErrorListing(listing);
  } else {
    result.Compile = TBatchCompile::Ok;
  }
  return result;
}

// Gives 1 when the compilation was not clean, 0 after a normal end or when the program did not
// run, and 3 for any other way a run ended.
int BatchStatus(const TBatchResult &result) {
  if (result.Compile != TBatchCompile::Ok) return 1;
  if (result.End == TBatchEnd::Normal || result.End == TBatchEnd::NotRun) return 0;
  return 3;
}

std::string_view BatchEndName(TBatchEnd end) {
  switch (end) {
  case TBatchEnd::NotRun: return "none";
  case TBatchEnd::Normal: return "normal";
  case TBatchEnd::RuntimeError: return "error";
  case TBatchEnd::Deadlock: return "deadlock";
  case TBatchEnd::Limit: return "limit";
  case TBatchEnd::Stopped: return "stopped";
  }
  return "none";
}

std::string_view BatchCompileName(TBatchCompile compile) {
  switch (compile) {
  case TBatchCompile::Ok: return "ok";
  case TBatchCompile::Errors: return "errors";
  case TBatchCompile::Failed: return "failed";
  }
  return "failed";
}

namespace {

std::string ErrorText(const TBatchCompileError &e) {
  return std::to_string(e.Line) + ":" + std::to_string(e.Column) + ": error " +
         std::to_string(e.Number) + ": " + e.Message;
}

std::string EndText(const TBatchResult &r) {
  switch (r.End) {
  case TBatchEnd::NotRun: return "not run";
  case TBatchEnd::Normal: return "ended normally";
  case TBatchEnd::RuntimeError:
    return "run-time error at line " + std::to_string(r.ErrorLine) + ": " + r.ErrorMessage;
  case TBatchEnd::Deadlock: return "deadlock";
  case TBatchEnd::Limit:
    return r.ErrorMessage == "steps" ? "stopped by the step limit" : "stopped by the timeout";
  case TBatchEnd::Stopped: return "stopped at a breakpoint, step or alarm";
  }
  return {};
}

std::string CsvField(std::string_view text) {
  // A field is quoted only when it holds a comma, a quote, a CR or an LF, and each inner quote is
  // doubled. For example, a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

} // namespace

std::string FormatBatchText(const TBatchResult &r) {
  std::string text = r.File + ": ";
  switch (r.Compile) {
  case TBatchCompile::Failed: text += "compilation failed: " + r.Failure + "\n"; break;
  case TBatchCompile::Errors:
    text += std::to_string(r.Errors.size()) +
            (r.Errors.size() == 1 ? " compile error\n" : " compile errors\n");
    break;
  case TBatchCompile::Ok: text += EndText(r) + "\n"; break;
  }
  for (const TBatchCompileError &e : r.Errors)
    text += "  " + r.File + ":" + ErrorText(e) + "\n";
  // Text for a program that did not run stops after the compile lines, with no timings and no
  // output.
  if (r.End == TBatchEnd::NotRun) return text;
  text += "  sequential time " + Fixed(r.SequentialTime, 0) + ", parallel time " +
          Fixed(r.ParallelTime, 0) + ", speedup " + Fixed(r.Speedup, 2) + ", processors " +
          std::to_string(r.Processors) + "\n";
  if (r.Output.empty()) return text;
  std::istringstream lines(r.Output);
  std::string line;
  // Each output line is indented by "  | ", so it cannot be confused with the summary lines.
  while (std::getline(lines, line))
    text += "  | " + line + "\n";
  return text;
}

std::string FormatBatchJson(const TBatchResult &r) {
  using nlohmann::ordered_json;
  ordered_json j;
  j["file"] = r.File;
  j["compile"] = BatchCompileName(r.Compile);
  j["errors"] = ordered_json::array();
  for (const TBatchCompileError &e : r.Errors)
    j["errors"].push_back(
        {{"line", e.Line}, {"column", e.Column}, {"number", e.Number}, {"message", e.Message}});
  // "failure", "error" and "limit" are null unless the compile state or the run end they belong to
  // applies, so each key is always present.
  j["failure"] = r.Compile == TBatchCompile::Failed ? ordered_json(r.Failure) : nullptr;
  j["end"] = BatchEndName(r.End);
  j["error"] = r.End == TBatchEnd::RuntimeError
                   ? ordered_json{{"line", r.ErrorLine}, {"message", r.ErrorMessage}}
                   : ordered_json(nullptr);
  j["limit"] = r.End == TBatchEnd::Limit ? ordered_json(r.ErrorMessage) : nullptr;
  j["output"] = r.Output;
  j["sequential_time"] = r.SequentialTime;
  j["parallel_time"] = r.ParallelTime;
  j["speedup"] = r.Speedup;
  j["processors"] = r.Processors;
  j["transcript"] = r.Transcript;
  // Program text may hold any byte; what is not UTF-8 becomes U+FFFD.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string BatchCsvHeader() {
  return "file,compile,errors,end,error_line,error_message,sequential_time,parallel_time,"
         "speedup,processors,output\n";
}

std::string FormatBatchCsv(const TBatchResult &r) {
  std::string errors;
  for (const TBatchCompileError &e : r.Errors) {
    if (!errors.empty()) errors += "; ";
    errors += ErrorText(e);
  }
  // The errors column joins the compile errors with "; " and then adds the failure reason when
  // compilation failed.
  if (r.Compile == TBatchCompile::Failed) errors += (errors.empty() ? "" : "; ") + r.Failure;
  const bool ran = r.End != TBatchEnd::NotRun;
  const bool halted = r.End == TBatchEnd::RuntimeError || r.End == TBatchEnd::Limit;
  std::string row = CsvField(r.File) + "," + std::string(BatchCompileName(r.Compile)) + "," +
                    CsvField(errors) + "," + std::string(BatchEndName(r.End)) + ",";
  // The error line is filled only for a run-time error. The message is filled for a run-time error
  // or a limit, where it is "steps" or "timeout".
  row += (r.End == TBatchEnd::RuntimeError ? std::to_string(r.ErrorLine) : "") + ",";
  row += (halted ? CsvField(r.ErrorMessage) : "") + ",";
  if (ran) {
    row += Fixed(r.SequentialTime, 0) + "," + Fixed(r.ParallelTime, 0) + "," + Fixed(r.Speedup, 2) +
           "," + std::to_string(r.Processors);
  } else {
    // Three commas leave the four timing and processor fields empty, which keeps the column count
    // the same as in the header.
    row += ",,,";
  }
  return row + "," + CsvField(r.Output) + "\n";
}

// Gives one line per compile error, plus a failure line when compilation failed. The result is
// empty after a clean compilation.
std::string FormatCheckLines(const TBatchResult &r) {
  std::string text;
  for (const TBatchCompileError &e : r.Errors)
    text += r.File + ":" + ErrorText(e) + "\n";
  if (r.Compile == TBatchCompile::Failed) text += r.File + ": error: " + r.Failure + "\n";
  return text;
}

} // namespace concurro
