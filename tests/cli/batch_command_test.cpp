// concurro run and concurro check as a user calls them: the exit status of each mix of
// programs and options, the records in program order whatever --jobs is, work folders kept
// or not, and the usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../unit/temp_dir.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding five programs, an input file for READ and a
// command file, and runs the real binary there through Concurro.
class BatchCommandTest : public testing::Test {
protected:
  void SetUp() override {
    // bad.ccf assigns to Y, which it never declares; check reports this at 3:4 as UNDEF ID.
    Put("good.ccf", "PROGRAM G;\nBEGIN\n  WRITELN('GOOD')\nEND.\n");
    Put("bad.ccf", "PROGRAM B;\nBEGIN\n  Y := 1\nEND.\n");
    Put("halt.ccf", "PROGRAM D;\nVAR X: INTEGER;\nBEGIN\n  X := 0;\n  X := 5 DIV X\nEND.\n");
    Put("loop.ccf", "PROGRAM L;\nVAR X: INTEGER;\nBEGIN\n  WHILE TRUE DO X := 1\nEND.\n");
    Put("read.ccf", "PROGRAM R;\nVAR A: INTEGER;\nBEGIN\n  READ(A);\n  WRITELN(A * 2)\nEND.\n");
    // read.ccf doubles the integer it reads, so in.txt's 21 gives the 42 that the cases look for.
    Put("in.txt", "21\n");
    Put("cmds.txt", "RUN\nWRITE 0 A\n");
  }
  void Put(const std::string &name, const std::string &text) {
    // Binary mode writes each "\n" as a lone LF on every platform.
    std::ofstream(Temp.Path / name, std::ios::binary) << text;
  }
  // Runs concurro in the temporary folder; its standard output and exit status.
  int Concurro(const std::string &args, std::string &out) {
    // The shell first changes into the temporary folder, so relative names such as good.ccf and
    // --workdir kept resolve there; standard error is thrown away, so out holds only the records
    // on standard output.
    const std::string command =
        "cd '" + Temp.Path.string() + "' && '" CONCURRO_BINARY "' " + args + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    out.clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, n);
    const int status = pclose(pipe);
    // A process ended by a signal gives -1, like a failed popen, so a crash never matches any
    // expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TTempDir Temp{"concurro-cli"};
};

// Statuses as the table has them: 0 when everything ended normally, 1 for compile errors, 3 for a
// run-time stop, 2 for usage errors and unreadable programs. With several programs the highest
// status wins: bad.ccf (1) plus halt.ccf (3) gives 3.
TEST_F(BatchCommandTest, ExitStatusOfEachMix) {
  struct TCase {
    const char *Args;
    int Status;
    const char *OutputHas;
  } cases[] = {
      {"run good.ccf", 0, "good.ccf: ended normally\n"},
      {"run good.ccf bad.ccf", 1, "bad.ccf: 1 compile error\n"},
      {"run good.ccf halt.ccf", 3, "halt.ccf: run-time error at line 5: DIVISION BY 0\n"},
      {"run bad.ccf halt.ccf", 3, "halt.ccf: run-time error"},
      {"run --max-steps 1000 loop.ccf", 3, "loop.ccf: stopped by the step limit\n"},
      {"run --timeout 0.1 loop.ccf", 3, "loop.ccf: stopped by the timeout\n"},
      {"run --input in.txt read.ccf", 0, "  |         42\n"},
      {"run --input=in.txt --commands cmds.txt read.ccf", 0, "  |         42\n"},
      {"run read.ccf", 3, "READING PAST END OF FILE"},
      {"run good.ccf missing.ccf", 2, "missing.ccf: compilation failed: cannot read"},
      {"run good.ccf /dev/zero", 2,
       "/dev/zero: compilation failed: cannot read '/dev/zero': "
       "the program is larger than 4 MiB"},
      {"run --format xml good.ccf", 2, ""},
      {"run --jobs 0 good.ccf", 2, ""},
      {"run --max-steps -5 good.ccf", 2, ""},
      {"run --commands", 2, ""},
      {"run --frobnicate good.ccf", 2, ""},
      {"run", 2, ""},
      {"check good.ccf", 0, ""},
      {"check good.ccf bad.ccf", 1, "bad.ccf:3:4: error 0: UNDEF ID\n"},
      {"check bad.ccf missing.ccf", 2, "bad.ccf:3:4: error 0: UNDEF ID\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args);
    std::string out;
    EXPECT_EQ(Concurro(c.Args, out), c.Status);
    // An empty OutputHas is found at position 0, so for the usage errors only the status is
    // checked.
    EXPECT_NE(out.find(c.OutputHas), std::string::npos) << out;
  }
}

// Program i loops (12 - i) * 2000 times, from 24000 for p0.ccf down to 2000 for p11.ccf. With six
// jobs the later ones finish first, yet the output must match the one-job run byte for byte.
TEST_F(BatchCommandTest, RecordsKeepProgramOrderWhateverTheJobs) {
  std::vector<std::string> files;
  std::string args;
  for (int i = 0; i < 12; ++i) {
    // Later programs run shorter, so with many jobs they end first.
    std::ostringstream stem; // not "p" + std::to_string(i): GCC 12 warns wrongly about it
    stem << 'p' << i << ".ccf";
    const std::string name = stem.str();
    Put(name, "PROGRAM P;\nVAR I, S: INTEGER;\nBEGIN\n  S := 0;\n  FOR I := 1 TO " +
                  std::to_string((12 - i) * 2000) + " DO S := S + 1;\n  WRITELN(" +
                  std::to_string(i) + ")\nEND.\n");
    files.push_back(name);
    args += " " + name;
  }
  std::string one, many;
  ASSERT_EQ(Concurro("run --format json --jobs 1" + args, one), 0);
  ASSERT_EQ(Concurro("run --format json --jobs 6" + args, many), 0);
  EXPECT_EQ(one, many);
  std::istringstream lines(many);
  std::string line;
  for (const std::string &file : files) {
    ASSERT_TRUE(std::getline(lines, line));
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["file"], file);
    EXPECT_EQ(j["end"], "normal");
  }
  // Exactly twelve records, with no trailing line.
  EXPECT_FALSE(std::getline(lines, line));
}

// Two programs share the name good.ccf, so their work folders become good and good-2 under kept.
TEST_F(BatchCommandTest, WorkFoldersAndCsv) {
  fs::create_directory(Temp.Path / "other");
  Put("other/good.ccf", "PROGRAM G;\nBEGIN\n  WRITELN('GOOD, AGAIN')\nEND.\n");
  std::string out;
  ASSERT_EQ(Concurro("run --workdir kept --format csv --jobs 2 good.ccf other/good.ccf", out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "file,compile,errors,end,error_line,error_message,sequential_time,parallel_time,"
            "speedup,processors,output\n");
  // A program that compiles cleanly and ends normally leaves errors, error_line and error_message
  // empty.
  EXPECT_NE(out.find("other/good.ccf,ok,,normal,,,"), std::string::npos) << out;
  // The output field holds a comma and a newline, so it is written between double quotes.
  EXPECT_NE(out.find(",\"GOOD, AGAIN\n\"\n"), std::string::npos) << out;
  // Each program has its own folder with its own work files.
  std::ifstream first(Temp.Path / "kept/good/tempwks.txt"),
      second(Temp.Path / "kept/good-2/tempwks.txt");
  std::string a, b;
  std::getline(first, a);
  std::getline(second, b);
  EXPECT_EQ(a, "PROGRAM G;");
  EXPECT_EQ(b, "PROGRAM G;");
  // Without --workdir nothing is left in the current folder.
  ASSERT_EQ(Concurro("run good.ccf", out), 0);
  EXPECT_FALSE(fs::exists(Temp.Path / "tempwks.txt"));
}

} // namespace
} // namespace concurro
