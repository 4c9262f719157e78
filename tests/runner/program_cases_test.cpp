// The end-to-end runner: every NAME.ccf in the cases directory is one test. The program is
// compiled through the Compile command in a fresh directory with NAME.in as the console input,
// and whatever expectations exist are compared:
//   NAME.out       the console transcript
//   NAME.errorwks  errorwks.txt after the session
//   NAME.outwks    outwks.txt after the session
// NAME.inwks, when present, is put into the directory as inwks.txt before the session.
// The examples for users are cases too: tests/examples holds their NAME.in and expectations,
// and the program is examples/NAME.ccf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace fs = std::filesystem;

namespace {

struct TProgramCase {
  std::string Name; // the stem, also the test's name
  fs::path Stem;    // directory / stem, without extension
  fs::path Program; // the program, when it is not Stem.ccf
};

void PrintTo(const TProgramCase &c, std::ostream *os) {
  *os << c.Name;
}

fs::path CasesDirectory() {
  if (const char *dir = std::getenv("CONCURRO_PROGRAMS_DIR"); dir && *dir) return dir;
  return CONCURRO_PROGRAMS_DIR;
}

// Every NAME.in of tests/examples, with examples/NAME.ccf as its program.
std::vector<TProgramCase> FindExampleCases() {
  std::vector<TProgramCase> cases;
  std::error_code ec;
  for (const fs::directory_entry &entry : fs::directory_iterator(CONCURRO_EXAMPLE_CASES_DIR, ec)) {
    if (entry.path().extension() != ".in") continue;
    fs::path stem = entry.path();
    stem.replace_extension();
    const std::string name = stem.filename().string();
    cases.push_back({name, stem, fs::path(CONCURRO_EXAMPLES_DIR) / (name + ".ccf")});
  }
  std::sort(cases.begin(), cases.end(),
            [](const TProgramCase &a, const TProgramCase &b) { return a.Name < b.Name; });
  return cases;
}

std::vector<TProgramCase> FindCases() {
  std::vector<TProgramCase> cases;
  std::error_code ec;
  for (const fs::directory_entry &entry : fs::directory_iterator(CasesDirectory(), ec)) {
    if (entry.path().extension() != ".ccf") continue;
    fs::path stem = entry.path();
    stem.replace_extension();
    cases.push_back({stem.filename().string(), stem, {}});
  }
  std::sort(cases.begin(), cases.end(),
            [](const TProgramCase &a, const TProgramCase &b) { return a.Name < b.Name; });
  return cases;
}

std::optional<std::string> ReadFile(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "  (no line end)");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line diff of expected against actual: "-" lines only expected, "+" lines only actual, a few
// lines of context around each change. Lines are shown between bars so trailing blanks show.
std::string Diff(const std::string &expected, const std::string &actual) {
  std::vector<std::string> a = SplitLines(expected), b = SplitLines(actual);
  std::size_t n = a.size(), m = b.size();
  std::ostringstream out;
  auto show = [&out](char mark, std::size_t number, const std::string &line) {
    out << mark << ' ' << number << " |" << line << "|\n";
  };
  if (n * m > 4'000'000) { // too large for the table: show the first difference only
    std::size_t i = 0;
    while (i < n && i < m && a[i] == b[i])
      ++i;
    if (i < n) show('-', i + 1, a[i]);
    if (i < m) show('+', i + 1, b[i]);
    return out.str();
  }
  // lcs[i][j]: length of the longest common subsequence of a[i..] and b[j..]
  std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  struct TEdit {
    char Mark;
    std::size_t Number;
    const std::string *Line;
  };
  std::vector<TEdit> edits;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      edits.push_back({' ', i + 1, &a[i]});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      edits.push_back({'-', i + 1, &a[i]});
      ++i;
    } else {
      edits.push_back({'+', j + 1, &b[j]});
      ++j;
    }
  }
  constexpr std::size_t Context = 3;
  std::vector<bool> shown(edits.size(), false);
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].Mark == ' ') continue;
    std::size_t from = k >= Context ? k - Context : 0;
    for (std::size_t d = from; d <= k + Context && d < edits.size(); ++d)
      shown[d] = true;
  }
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (!shown[k]) continue;
    if (k > 0 && !shown[k - 1]) out << "  ...\n";
    show(edits[k].Mark, edits[k].Number, *edits[k].Line);
  }
  return out.str();
}

class ProgramCase : public testing::TestWithParam<TProgramCase> {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "concurro-case-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a temporary directory";
    WorkDir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (HasFailure())
      std::cout << "work files kept in " << WorkDir.string() << "\n";
    else
      fs::remove_all(WorkDir, ec);
  }
  fs::path WorkDir;
};

void ExpectSame(const std::string &what, const std::optional<std::string> &expected,
                const std::optional<std::string> &actual) {
  if (!expected) return;
  if (!actual) {
    ADD_FAILURE() << what << ": the file was not left behind";
    return;
  }
  if (*expected != *actual)
    ADD_FAILURE() << what << " differs (- expected, + actual):\n" << Diff(*expected, *actual);
}

TEST_P(ProgramCase, Matches) {
  const TProgramCase &c = GetParam();
  auto with = [&c](const char *extension) {
    fs::path path = c.Stem;
    path += extension;
    return path;
  };
  const fs::path programFile = c.Program.empty() ? with(".ccf") : c.Program;
  std::optional<std::string> program = ReadFile(programFile);
  ASSERT_TRUE(program) << "cannot read " << programFile;
  std::optional<std::string> transcript = ReadFile(with(".out"));
  std::optional<std::string> errorListing = ReadFile(with(".errorwks"));
  std::optional<std::string> output = ReadFile(with(".outwks"));
  ASSERT_TRUE(transcript || errorListing || output)
      << c.Name << " has nothing to compare: add NAME.out, NAME.errorwks or NAME.outwks";
  if (fs::exists(with(".inwks"))) fs::copy_file(with(".inwks"), WorkDir / "inwks.txt");

  concurro::TScriptedConsole console(ReadFile(with(".in")).value_or(""));
  concurro::CompileCommand(*program, console, WorkDir);

  ExpectSame("console transcript (" + c.Name + ".out)", transcript, console.Transcript());
  ExpectSame("errorwks.txt (" + c.Name + ".errorwks)", errorListing,
             ReadFile(WorkDir / "errorwks.txt"));
  ExpectSame("outwks.txt (" + c.Name + ".outwks)", output, ReadFile(WorkDir / "outwks.txt"));
}

std::string CaseName(const testing::TestParamInfo<TProgramCase> &info) {
  std::string name = info.param.Name;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCase, testing::ValuesIn(FindCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Examples, ProgramCase, testing::ValuesIn(FindExampleCases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProgramCase);

} // namespace
