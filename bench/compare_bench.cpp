// The same three algorithms (nested integer loops with MOD and DIV, a sieve over a boolean
// array, recursive calls) in Concurro, and, where installed, in Lua 5.4 (lua5.4) and Free Pascal
// (fpc): checks that all print the same result and prints the times side by side. Concurro's
// time is the run alone (processor time of the machine's thread, after compiling); the others'
// is the processor time of their process, start-up included. Each is the best of three runs.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_run.h"

namespace {

namespace fs = std::filesystem;
using namespace concurro::bench;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of a program's output with the spacing left out: Concurro right-aligns numbers.
std::string Words(const std::string &output) {
  std::istringstream in(output);
  std::string word, words;
  while (in >> word)
    words += (words.empty() ? "" : " ") + word;
  return words;
}

bool Installed(const std::string &tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

double ChildrenSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct TToolRun {
  bool Ok = false;
  double Seconds = 0;
  std::string Output;
};

// Runs a command three times; its output and least processor time.
TToolRun RunTool(const std::string &command) {
  TToolRun best;
  for (int k = 0; k < 3; ++k) {
    const double before = ChildrenSeconds();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      output.append(buffer, n);
    const int status = pclose(pipe);
    const double seconds = ChildrenSeconds() - before;
    if (status != 0) return {};
    if (!best.Ok || seconds < best.Seconds) best = {true, seconds, output};
  }
  return best;
}

void PrintCell(const TToolRun &run, double concurro) {
  if (!run.Ok)
    std::printf(" %9s %7s", "-", "-");
  else
    std::printf(" %8.3fs %6.2fx", run.Seconds, concurro / run.Seconds);
}

} // namespace

int main() {
  const fs::path dir = CONCURRO_COMPARE_DIR;
  const bool lua = Installed("lua5.4");
  const bool fpc = Installed("fpc");
  const fs::path work =
      fs::temp_directory_path() / ("concurro-compare-" + std::to_string(getpid()));
  fs::create_directories(work);

  std::printf("%-6s %12s %9s %9s %7s %9s %7s\n", "", "instructions", "concurro", "lua5.4", "ratio",
              "fpc", "ratio");
  bool same = true;
  for (const char *name : {"loops", "sieve", "calls"}) {
    const std::string program = ReadFile(dir / (std::string(name) + ".ccf"));
    const TResult c = Best(program, false);
    ExpectPlainCycle(name, program, false, c);
    const std::string expected = Words(c.Simulated.Output);

    TToolRun l, f;
    if (lua) l = RunTool("lua5.4 " + (dir / (std::string(name) + ".lua")).string());
    if (fpc) {
      const fs::path binary = work / name;
      const std::string build = "fpc -O3 -v0 -FE" + work.string() + " -o" + binary.string() + " " +
                                (dir / (std::string(name) + ".pas")).string() + " >/dev/null 2>&1";
      if (std::system(build.c_str()) == 0) f = RunTool(binary.string());
    }
    for (const auto &[tool, run] : {std::pair{"lua5.4", &l}, std::pair{"fpc", &f}})
      if (run->Ok && Words(run->Output) != expected) {
        std::fprintf(stderr, "%s: %s prints %s, Concurro %s\n", name, tool,
                     Words(run->Output).c_str(), expected.c_str());
        same = false;
      }

    std::printf("%-6s %12llu %8.3fs", name, (unsigned long long)c.Simulated.Instructions,
                c.CpuSeconds);
    PrintCell(l, c.CpuSeconds);
    PrintCell(f, c.CpuSeconds);
    std::printf("   %.1f M instr/s, result %s\n",
                double(c.Simulated.Instructions) / c.CpuSeconds / 1e6, expected.c_str());
  }
  if (!lua) std::printf("lua5.4 is not installed: its columns are empty\n");
  if (!fpc) std::printf("fpc is not installed: its columns are empty\n");
  std::error_code ec;
  fs::remove_all(work, ec);
  return same ? 0 : 1;
}
