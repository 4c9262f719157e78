// The whole start of the console program for a trivial program: `concurro hello.ccf` with RUN
// and EXIT read from a file, as a grader gives them, run N times. Prints the processor time
// (user + system) and the page faults per start, taken from each child's own resource use, next
// to /bin/true's measured the same way (and any --plain program's, run without arguments, e.g.
// an empty static C program). Several programs given are run in turn, one start of each per
// round, so that a change in the machine's load touches them alike; without any, the concurro
// of this build.
//   concurro_startup_bench [--runs N] [--plain PROGRAM]... [CONCURRO]... (pin it: taskset -c 1)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *Program = "PROGRAM Hello;\nBEGIN\n  WRITELN('Hello')\nEND.\n";
constexpr const char *Commands = "RUN\nEXIT\n";

struct TStart {
  double Seconds = 0;
  long Faults = 0;
  int Status = 0;
};

double SecondsOf(const timeval &t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// One start of `binary`, with `args`, standard input from `input` and standard output into
// `output`, in the folder `dir`. posix_spawn shares this process's memory with the child until
// it executes the program, so the child's counts hold no copies of this process's pages.
TStart Start(const std::string &binary, const std::vector<std::string> &args,
             const std::string &dir, const std::string &input, const std::string &output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary.c_str()));
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::cerr << binary << ": " << std::strerror(error) << '\n';
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) {
      std::perror("wait4");
      std::exit(1);
    }
  TStart start;
  start.Seconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
  start.Faults = usage.ru_minflt + usage.ru_majflt;
  start.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return start;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TSeries {
  std::string Name;
  std::vector<std::string> Args;
  bool Plain = false; // run without arguments, its output not looked at
  std::vector<double> Seconds;
  std::vector<long> Faults;
};

constexpr const char *UsageText =
    "usage: concurro_startup_bench [--runs N] [--plain PROGRAM]... [CONCURRO]...\n";

template <typename T> T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  int runs = 200;
  std::vector<TSeries> series, plain;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--plain" && i + 1 < argc) {
      plain.push_back({argv[++i], {}, true, {}, {}});
    } else if (arg == "--help" || arg.empty() || arg[0] == '-') {
      std::cerr << UsageText;
      return arg == "--help" ? 0 : 2;
    } else {
      series.push_back({arg, {"hello.ccf"}, false, {}, {}});
    }
  }
#if defined(CONCURRO_BINARY)
  if (series.empty()) series.push_back({CONCURRO_BINARY, {"hello.ccf"}, false, {}, {}});
#endif
  if (series.empty()) {
    std::cerr << UsageText;
    return 2;
  }
  series.push_back({"/bin/true", {}, true, {}, {}});
  series.insert(series.end(), plain.begin(), plain.end());

  char dirTemplate[] = "/tmp/concurro-startup-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dirTemplate;
  const std::string input = dir + "/commands";
  const std::string output = dir + "/transcript";
  std::ofstream(dir + "/hello.ccf") << Program;
  std::ofstream(input) << Commands;

  // Each program once first: its transcript must show the run, and the files come into the
  // page cache before anything is counted.
  int failures = 0;
  for (TSeries &s : series) {
    const TStart start = Start(s.Name, s.Args, dir, input, output);
    if (s.Plain) continue;
    const std::string transcript = ReadAll(output);
    if (start.Status != 0 || transcript.find("Hello") == std::string::npos ||
        transcript.find("No Errors") == std::string::npos) {
      std::cerr << s.Name << ": exit status " << start.Status << ", transcript:\n"
                << transcript << '\n';
      ++failures;
    }
  }
  if (failures == 0)
    for (int round = 0; round < runs; ++round)
      for (TSeries &s : series) {
        const TStart start = Start(s.Name, s.Args, dir, input, output);
        s.Seconds.push_back(start.Seconds);
        s.Faults.push_back(start.Faults);
      }
  for (const char *file : {"hello.ccf", "commands", "transcript", "tempwks.txt", "errorwks.txt",
                           "outwks.txt", "graphwks.txt", "inwks.txt"})
    unlink((dir + "/" + file).c_str());
  rmdir(dir.c_str());
  if (failures != 0) return 1;

  std::printf("%d starts each (hello.ccf, RUN, EXIT); processor time (user + system) and page "
              "faults per start\n",
              runs);
  std::printf("%-40s %10s %10s %10s %8s\n", "program", "mean ms", "median ms", "min ms", "faults");
  for (const TSeries &s : series) {
    double sum = 0;
    for (double v : s.Seconds)
      sum += v;
    std::printf("%-40s %10.3f %10.3f %10.3f %8ld\n", s.Name.c_str(), 1e3 * sum / runs,
                1e3 * Median(s.Seconds),
                1e3 * *std::min_element(s.Seconds.begin(), s.Seconds.end()), Median(s.Faults));
  }
  return 0;
}
