// concurro run and concurro check. Each program of a run is compiled and run in a child
// process of its own, in its own work folder, so runs never share work files, a crash costs
// one record, and --jobs of them go on side by side. The records are printed in the order of
// the programs on the command line, each as soon as those before it are out.
#include "app/batch_command.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "workbench/batch.h"
#include "workbench/session.h"

namespace concurro {

namespace {

namespace fs = std::filesystem;

// This status wins over every other: RunSubcommand returns it ahead of 3 and 1.
constexpr int StatusToolFailure = 2;

constexpr std::string_view RunUsage =
    "Usage: concurro run [OPTION]... PROGRAM.ccf...\n"
    "Compile each program and, when it compiles, run it under the debugger commands\n"
    "(RUN by default) without prompts; print one result per program.\n"
    "\n"
    "  --commands FILE     debugger commands, one a line (default: RUN)\n"
    "  --input FILE        the programs' READ input (as inwks.txt, with INFILE)\n"
    "  --max-steps N       stop a run after N instructions\n"
    "  --timeout SECONDS   stop a run after so many seconds\n"
    "  --delay N           basic communication delay of a multicomputer\n"
    "  --congestion        congestion on\n"
    "  --variation SEED    variation of processor speeds on, with this seed\n"
    "  --jobs N            programs run side by side (default: the number of cores)\n"
    "  --workdir DIR       keep each program's work files in DIR/NAME\n"
    "  --format FORMAT     text (default), json (JSON Lines) or csv\n"
    "\n"
    "Exit status: 0 every program compiled and ended normally, 1 compile errors,\n"
    "3 a run ended in an error, deadlock, limit or stop, 2 the tool failed\n"
    "(an unreadable file, a bad option). The highest of 2, 3, 1 wins.\n";

constexpr std::string_view CheckUsage =
    "Usage: concurro check PROGRAM.ccf...\n"
    "Compile each program and print its errors as FILE:LINE:COLUMN: error NUMBER: MESSAGE.\n"
    "\n"
    "Exit status: 0 no errors, 1 compile errors, 2 a file could not be read.\n";

enum class TFormat { Text, Json, Csv };

// Jobs here is a placeholder; ParseRunArguments sets it to the number of cores before reading any
// option.
struct TRunSettings {
  TBatchOptions Options;
  unsigned Jobs = 1;
  std::optional<fs::path> WorkDir;
  TFormat Format = TFormat::Text;
  std::vector<std::string> Programs;
};

// Writes the message and then the whole usage text to stderr. It returns the tool-failure status
// so callers can return its result directly.
int Usage(std::string_view usage, std::string_view message) {
  std::cerr << "concurro: " << message << '\n' << usage;
  return StatusToolFailure;
}

// Directories are checked first so they get their own message. On any failure, `text` is left
// untouched.
bool ReadFile(const std::string &path, std::string &text, std::string &error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot read '" + path + "': it is a directory";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << file.rdbuf();
  if (file.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  text = buffer.str();
  return true;
}

// The whole text must be consumed: "12" parses, while "12x" and "" fail. from_chars accepts no
// leading '+' or spaces.
template <typename T> bool ParseNumber(std::string_view text, T &value) {
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Parses the options of `run`; an error message when they are wrong.
std::optional<std::string> ParseRunArguments(int argc, char **argv, TRunSettings &s) {
  // hardware_concurrency may return 0 when the count is unknown; one job is used then.
  const unsigned cores = std::thread::hardware_concurrency();
  s.Jobs = cores == 0 ? 1 : cores;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-", anything not starting with '-', and every argument after "--" are taken as
    // program paths.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      s.Programs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name VALUE or --name=VALUE
    std::string name(arg);
    std::optional<std::string> inlineValue;
    // The split is at the first '=': "--delay=5" gives the name "--delay" and the value "5".
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // When the value is the next argument, i moves past it, so it is not read again as a program.
    auto value = [&](std::string &out) -> bool {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v, error;
    TBatchOptions &o = s.Options;
    // --congestion takes no value. "--congestion=x" matches none of the names and is reported as
    // an unknown option.
    if (name == "--congestion" && !inlineValue) {
      o.Congestion = true;
    } else if (name == "--commands" || name == "--input" || name == "--max-steps" ||
               name == "--timeout" || name == "--delay" || name == "--variation" ||
               name == "--jobs" || name == "--workdir" || name == "--format") {
      if (!value(v)) return "option '" + name + "' needs a value";
      if (name == "--commands") {
        if (!ReadFile(v, o.Commands, error)) return error;
      } else if (name == "--input") {
        if (!ReadFile(v, o.Input, error)) return error;
        o.HasInput = true;
      } else if (name == "--max-steps") {
        if (!ParseNumber(v, o.MaxSteps) || o.MaxSteps == 0)
          return "--max-steps needs a positive whole number, not '" + v + "'";
      } else if (name == "--timeout") {
        // Writing !(x > 0) also rejects a NaN, which from_chars can parse.
        if (!ParseNumber(v, o.TimeoutSeconds) || !(o.TimeoutSeconds > 0))
          return "--timeout needs a positive number of seconds, not '" + v + "'";
      } else if (name == "--delay") {
        if (!ParseNumber(v, o.Delay) || o.Delay < 0 || o.Delay > 32765)
          return "--delay needs a whole number from 0 to 32765, not '" + v + "'";
        o.HasDelay = true;
      } else if (name == "--variation") {
        if (!ParseNumber(v, o.VariationSeed)) return "--variation needs a seed, not '" + v + "'";
        o.HasVariation = true;
      } else if (name == "--jobs") {
        if (!ParseNumber(v, s.Jobs) || s.Jobs == 0 || s.Jobs > 1024)
          return "--jobs needs a whole number from 1 to 1024, not '" + v + "'";
      } else if (name == "--workdir") {
        s.WorkDir = fs::path(v);
      } else if (v == "text") {
        s.Format = TFormat::Text;
      } else if (v == "json") {
        s.Format = TFormat::Json;
      } else if (v == "csv") {
        s.Format = TFormat::Csv;
      } else {
        return "--format is text, json or csv, not '" + v + "'";
      }
    } else {
      return "unknown option '" + std::string(arg) + "'";
    }
  }
  if (s.Programs.empty()) return "no program given";
  return std::nullopt;
}

// Text is the fallback after the switch.
std::string Format(const TBatchResult &result, TFormat format) {
  switch (format) {
  case TFormat::Json: return FormatBatchJson(result);
  case TFormat::Csv: return FormatBatchCsv(result);
  case TFormat::Text: break;
  }
  return FormatBatchText(result);
}

// A record for a program the tool could not run at all.
std::string ToolFailureRecord(const std::string &file, const std::string &why, TFormat format) {
  // The record is marked as a failed compile and carries the reason.
  TBatchResult result;
  result.File = file;
  result.Compile = TBatchCompile::Failed;
  result.Failure = why;
  return Format(result, format);
}

// A record for a run that outlived its timeout by far and was killed.
std::string KilledRecord(const std::string &file, TFormat format) {
  // The record reads as a run that hit a limit, with the message "timeout". The caller pairs it
  // with status 3.
  TBatchResult result;
  result.File = file;
  result.Compile = TBatchCompile::Ok;
  result.End = TBatchEnd::Limit;
  result.ErrorMessage = "timeout";
  return Format(result, format);
}

// Writes until all data is out, looping over partial writes and retrying after EINTR. A zero-byte
// write or any other error returns false.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// The child's work: one program, its record on the pipe after a status digit.
[[noreturn]] void RunChild(const std::string &file, const std::string &text, const TRunSettings &s,
                           const fs::path &dir, int fd) {
  // The first byte of the message is the status digit (0 to 3), and the parent splits it off from
  // the record. An exception becomes a tool-failure record, so a record is still sent.
  std::string message;
  try {
    TBatchResult result = RunBatchProgram(file, text, s.Options, dir);
    message = char('0' + BatchStatus(result)) + Format(result, s.Format);
  } catch (const std::exception &e) {
    message = char('0' + StatusToolFailure) +
              ToolFailureRecord(file, std::string("the run failed: ") + e.what(), s.Format);
  }
  // _exit skips exit handlers and stdio flushing in the forked copy. If the pipe write fails, the
  // exit status of 2 tells the parent to report a failure.
  _exit(WriteAll(fd, message) ? 0 : StatusToolFailure);
}

// Index selects both the program and its slot in the record list. Data collects all pipe bytes
// until EOF. TemporaryDir marks a folder to remove afterwards.
struct TJob {
  size_t Index = 0;
  pid_t Pid = -1;
  int Fd = -1;
  std::string Data;
  fs::path Dir;
  bool TemporaryDir = false;
  std::chrono::steady_clock::time_point Start;
  bool Killed = false;
};

// DIR/NAME for --workdir, NAME the program's file name without .ccf; a second program of the
// same name gets NAME-2 and so on.
fs::path KeptWorkDir(const fs::path &root, const std::string &program,
                     std::map<std::string, int> &used) {
  // With --workdir D, "a/x.ccf" and then "b/x.ccf" get D/x and D/x-2. An empty stem falls back to
  // "program".
  std::string stem = fs::path(program).stem().string();
  if (stem.empty()) stem = "program";
  const int n = ++used[stem];
  return root / (n == 1 ? stem : stem + "-" + std::to_string(n));
}

} // namespace

// --help is looked for before parsing, so it wins even next to a bad option. The scan stops at
// "--".
int RunSubcommand(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") break;
    if (std::string_view(argv[i]) == "--help") {
      std::cout << RunUsage;
      return 0;
    }
  }
  TRunSettings s;
  if (auto error = ParseRunArguments(argc, argv, s)) return Usage(RunUsage, *error);
  std::error_code ec;
  // The comma expression creates the folder first and then tests the error code it set.
  if (s.WorkDir && (fs::create_directories(*s.WorkDir, ec), ec))
    return Usage(RunUsage, "cannot create '" + s.WorkDir->string() + "': " + ec.message());

  const size_t count = s.Programs.size();
  // records[i] stays empty until program i ends. `printed` is the first index not yet printed.
  std::vector<std::optional<std::string>> records(count);
  std::vector<int> statuses(count, 0);
  std::map<std::string, int> usedNames;
  std::vector<TJob> running;
  size_t next = 0, printed = 0;
  if (s.Format == TFormat::Csv) std::cout << BatchCsvHeader();
  // The CSV header goes out before any child is started.
  std::cout.flush();
  // SIGPIPE is ignored so a closed stdout does not kill the batch. The setting carries into each
  // child, so a child writing to a closed pipe gets an error from WriteAll instead of dying.
  std::signal(SIGPIPE, SIG_IGN);

  // Prints the ready records that follow on from `printed`. If program 2 ends first, it waits;
  // when 0 ends, 0 prints; when 1 ends, 1 and 2 print. A printed record is cleared to free memory
  // but stays engaged, so it still counts as done.
  auto finish = [&](size_t index, int status, std::string record) {
    statuses[index] = status;
    records[index] = std::move(record);
    for (; printed < count && records[printed]; ++printed) {
      std::cout << *records[printed];
      records[printed]->clear();
    }
    std::cout.flush();
  };

  auto launch = [&](size_t index) {
    const std::string &program = s.Programs[index];
    std::string text;
    // Any failure before fork records a tool failure at once, and no child is made.
    if (std::string error = ReadProgramFile(program, {}, text); !error.empty()) {
      finish(index, StatusToolFailure, ToolFailureRecord(program, error, s.Format));
      return;
    }
    TJob job;
    job.Index = index;
    if (s.WorkDir) {
      job.Dir = KeptWorkDir(*s.WorkDir, program, usedNames);
      std::error_code dirError;
      fs::create_directories(job.Dir, dirError);
      if (dirError) {
        finish(index, StatusToolFailure,
               ToolFailureRecord(program, "cannot create '" + job.Dir.string() + "'", s.Format));
        return;
      }
    } else {
      // mkdtemp replaces the XXXXXX in place, so the string's own buffer holds the folder's name.
      std::string pattern = (fs::temp_directory_path() / "concurro-run-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        finish(index, StatusToolFailure,
               ToolFailureRecord(program, "cannot create a temporary work folder", s.Format));
        return;
      }
      job.Dir = pattern;
      job.TemporaryDir = true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      finish(index, StatusToolFailure, ToolFailureRecord(program, "cannot start", s.Format));
      return;
    }
    const pid_t pid = fork();
    // The child never returns here, because RunChild is noreturn.
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL); // a batch that is ended leaves no runs behind
      close(fds[0]);
      RunChild(program, text, s, job.Dir, fds[1]);
    }
    // The parent must close its copy of the write end, or reading the pipe would never see EOF
    // after the child exits.
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      finish(index, StatusToolFailure, ToolFailureRecord(program, "cannot start", s.Format));
      return;
    }
    job.Pid = pid;
    job.Fd = fds[0];
    job.Start = std::chrono::steady_clock::now();
    running.push_back(std::move(job));
  };

  // A run is stopped by its own timeout; one that overstays it by this much is killed.
  const double killAfter = s.Options.TimeoutSeconds > 0 ? s.Options.TimeoutSeconds + 10 : 0;

  while (next < count || !running.empty()) {
    while (next < count && running.size() < s.Jobs)
      launch(next++);
    // `running` can be empty when every launch in this round failed before fork; the loop
    // condition is then checked again.
    if (running.empty()) continue;
    std::vector<pollfd> polls;
    for (const TJob &job : running)
      polls.push_back({job.Fd, POLLIN, 0});
    // The 500 ms timeout lets the kill check below run even when no child writes anything.
    if (poll(polls.data(), polls.size(), 500) < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < running.size();) {
      TJob &job = running[k];
      bool ended = false;
      // One read is done per wake-up; a read of 0 is EOF, and EINTR just waits for the next round.
      // polls[k] and running[k] must stay aligned.
      if (polls[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        const ssize_t n = read(job.Fd, buffer, sizeof buffer);
        if (n > 0)
          job.Data.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
          ended = true;
      }
      const std::chrono::duration<double> age = now - job.Start;
      // killAfter is the timeout plus 10 seconds, so --timeout 5 kills at 15 s. The kill is sent
      // once; the pipe then closes and a later read ends the job.
      if (!ended && !job.Killed && killAfter > 0 && age.count() > killAfter) {
        kill(job.Pid, SIGKILL);
        job.Killed = true;
      }
      if (!ended) {
        ++k;
        continue;
      }
      close(job.Fd);
      int wstatus = 0;
      // Waiting reaps the child so no zombie is left, and it gives the exit status.
      while (waitpid(job.Pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      const std::string &program = s.Programs[job.Index];
      // A killed run is reported as a timeout even if part of a record arrived.
      if (job.Killed) {
        finish(job.Index, 3, KilledRecord(program, s.Format));
      } else if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && !job.Data.empty()) {
        // "3" followed by a record gives status 3 and that record.
        finish(job.Index, job.Data[0] - '0', job.Data.substr(1));
      } else {
        const std::string why = WIFSIGNALED(wstatus) ? "the run crashed (signal " +
                                                           std::to_string(WTERMSIG(wstatus)) + ")"
                                                     : "the run failed";
        finish(job.Index, StatusToolFailure, ToolFailureRecord(program, why, s.Format));
      }
      // Only folders made with mkdtemp are removed; --workdir folders are kept.
      if (job.TemporaryDir) {
        std::error_code removeError;
        fs::remove_all(job.Dir, removeError);
      }
      // Both vectors are erased at the same k to keep them aligned. k is not advanced, because the
      // next job has moved into this slot.
      running.erase(running.begin() + std::ptrdiff_t(k));
      polls.erase(polls.begin() + std::ptrdiff_t(k));
    }
  }

  // Any 2 beats any 3, which beats any 1.
  const auto has = [&](int status) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  };
  if (has(StatusToolFailure)) return StatusToolFailure;
  if (has(3)) return 3;
  if (has(1)) return 1;
  return 0;
}

// Checks run one after another in this process, without fork. A lone "-" counts as a program.
int CheckSubcommand(int argc, char **argv) {
  std::vector<std::string> programs;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--help") {
      std::cout << CheckUsage;
      return 0;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return Usage(CheckUsage, "unknown option '" + std::string(arg) + "'");
    } else {
      programs.emplace_back(arg);
    }
  }
  if (programs.empty()) return Usage(CheckUsage, "no program given");

  // All checks share one temporary folder, since only one runs at a time.
  std::string pattern = (fs::temp_directory_path() / "concurro-check-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "concurro: cannot create a temporary work folder\n";
    return StatusToolFailure;
  }
  const fs::path dir = pattern;
  TBatchOptions options;
  options.Commands.clear(); // the debugger meets the end of its input at once: no run
  int status = 0;
  for (const std::string &program : programs) {
    std::string text;
    if (std::string error = ReadProgramFile(program, {}, text); !error.empty()) {
      std::cerr << "concurro: " << error << '\n';
      status = StatusToolFailure;
      continue;
    }
    try {
      TBatchResult result = RunBatchProgram(program, text, options, dir);
      std::cout << FormatCheckLines(result);
      // The status becomes 1 only while it is 0, so an earlier 2 is kept. A later read or run
      // failure still sets it to 2.
      if (result.Compile != TBatchCompile::Ok && status == 0) status = 1;
    } catch (const std::exception &e) {
      std::cerr << "concurro: " << program << ": " << e.what() << '\n';
      status = StatusToolFailure;
    }
  }
  std::cout.flush();
  std::error_code ec;
  // Removal errors are ignored and do not change the exit status.
  fs::remove_all(dir, ec);
  return status;
}

} // namespace concurro
