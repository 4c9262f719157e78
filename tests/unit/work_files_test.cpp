// The work files of a session: which files the Compile command deletes and writes, what a
// session start empties, and where output goes under the OUTFILE, GRFILE and INFILE flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"
#include "workbench/scripted_console.h"
#include "workbench/work_files.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, removed with its contents afterwards, and a scripted
// console that collects whatever the work files send to the screen.
class WorkFilesTest : public testing::Test {
protected:
  // Put and Get use binary mode so that CR bytes, NUL bytes and byte-order marks reach and leave
  // the file unchanged and compare byte for byte.
  void Put(std::string_view name, const std::string &text) {
    std::ofstream(Dir / std::string(name), std::ios::binary) << text;
  }
  std::string Get(std::string_view name) {
    std::ifstream file(Dir / std::string(name), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  bool Exists(std::string_view name) { return fs::exists(Dir / std::string(name)); }

  TTempDir Temp{"concurro-work"};
  fs::path Dir = Temp.Path;
  TScriptedConsole Console;
};

// All five files start as "old", but only the input file keeps its text after DeleteWorkFiles. The
// second call runs on files that are already gone and must not throw.
TEST_F(WorkFilesTest, CompileCommandDeletesFourFilesButNeverTheInputFile) {
  for (std::string_view name :
       {SourceWorkFile, ErrorWorkFile, OutputWorkFile, GraphWorkFile, InputWorkFile})
    Put(name, "old");
  TWorkFiles::DeleteWorkFiles(Dir);
  EXPECT_FALSE(Exists(SourceWorkFile));
  EXPECT_FALSE(Exists(ErrorWorkFile));
  EXPECT_FALSE(Exists(OutputWorkFile));
  EXPECT_FALSE(Exists(GraphWorkFile));
  EXPECT_EQ(Get(InputWorkFile), "old");
  TWorkFiles::DeleteWorkFiles(Dir); // absent files are no error
}

// Each editor text is written and read back. A line ends at LF, CRLF or a lone CR and is written
// with LF, and a missing final newline is added. For example, "A\r\rB\n\r" gives A, an empty line,
// B and a final empty line, so "A\n\nB\n\n".
TEST_F(WorkFilesTest, SourceFileHasOneLinePerEditorLine) {
  struct TCase {
    std::string Editor;
    std::string File;
  } cases[] = {
      {"A\nB\n", "A\nB\n"},
      {"A\r\nB\r\n", "A\nB\n"},
      {"A\r\nB", "A\nB\n"},
      {"\n\n", "\n\n"},
      {"A\rB\r", "A\nB\n"}, // a lone CR ends a line too
      {"A\r\rB\n\r", "A\n\nB\n\n"},
      {"\xEF\xBB\xBFPROGRAM P;\n", "PROGRAM P;\n"}, // a byte-order mark is dropped
      {"A\xEF\xBB\xBF\n", "A\xEF\xBB\xBF\n"},       // only at the start
      {std::string("x\0y", 3), std::string("x\0y\n", 4)},
  };
  for (const TCase &c : cases) {
    TWorkFiles::WriteSourceFile(Dir, c.Editor);
    EXPECT_EQ(Get(SourceWorkFile), c.File);
  }
}

// Open leaves all three flags off, empties the error, output and graph files, and keeps the input
// file's earlier text.
TEST_F(WorkFilesTest, OpenEmptiesTheOutputFilesAndClearsTheFlags) {
  Put(SourceWorkFile, "PROGRAM P;\n");
  for (std::string_view name : {ErrorWorkFile, OutputWorkFile, GraphWorkFile, InputWorkFile})
    Put(name, "from an earlier session\n");
  TWorkFiles files(Dir, Console);
  files.Open();
  EXPECT_FALSE(files.InFileOn() || files.OutFileOn() || files.GrFileOn());
  std::string line;
  ASSERT_TRUE(std::getline(files.Source(), line));
  EXPECT_EQ(line, "PROGRAM P;");
  files.ErrorFile() << "listing\n";
  files.Close();
  EXPECT_EQ(Get(ErrorWorkFile), "listing\n");
  EXPECT_EQ(Get(OutputWorkFile), "");
  EXPECT_EQ(Get(GraphWorkFile), "");
  EXPECT_EQ(Get(InputWorkFile), "from an earlier session\n");
}

// Open throws both when the source file is absent and when it is a folder. WriteSourceFile throws
// when its folder does not exist.
TEST_F(WorkFilesTest, OpenFailsWithoutAReadableSource) {
  TWorkFiles files(Dir, Console);
  EXPECT_THROW(files.Open(), TWorkFileError);
  fs::create_directory(Dir / std::string(SourceWorkFile));
  EXPECT_THROW(files.Open(), TWorkFileError);
  EXPECT_THROW(TWorkFiles::WriteSourceFile(Dir / "missing", "X\n"), TWorkFileError);
}

// Each stream checks only its own flag. "out 1" and "graph 1" reach the console, "out 2" goes to
// the file, "graph 2" still reaches the console because GRFILE is off, and after the flags swap
// "out 3" is on the console and "graph 3" is in the file.
TEST_F(WorkFilesTest, OutputAndGraphFollowTheirOwnFlags) {
  Put(SourceWorkFile, "\n");
  TWorkFiles files(Dir, Console);
  files.Open();
  files.OutputLine("out 1");
  files.GraphLine("graph 1");
  files.SetOutFile(true);
  files.OutputLine("out 2");
  files.GraphLine("graph 2");
  files.SetGrFile(true);
  files.SetOutFile(false);
  files.Output("out 3\n");
  files.Graph("graph 3\n");
  files.Close();
  EXPECT_EQ(Console.Transcript(), "out 1\ngraph 1\ngraph 2\nout 3\n");
  EXPECT_EQ(Get(OutputWorkFile), "out 2\n");
  EXPECT_EQ(Get(GraphWorkFile), "graph 3\n");
}

// GRFILE stays on, so the graph text is always kept. The output text is emptied only in the pass
// that turns OUTFILE back off.
TEST_F(WorkFilesTest, ProgramInputEmptiesOnlyTheFilesNotInUse) {
  Put(SourceWorkFile, "\n");
  for (bool outFile : {false, true}) {
    TWorkFiles files(Dir, Console);
    files.Open();
    files.SetOutFile(true);
    files.SetGrFile(true);
    files.Output("kept or emptied\n");
    files.Graph("graph kept\n");
    files.SetOutFile(outFile);
    files.EmptyUnusedOutputFiles();
    files.Close();
    EXPECT_EQ(Get(OutputWorkFile), outFile ? "kept or emptied\n" : "");
    EXPECT_EQ(Get(GraphWorkFile), "graph kept\n");
  }
}

// EmptyOutputFile truncates the file even while OUTFILE is on, so only the later line remains.
TEST_F(WorkFilesTest, RunWithOutFileStartsTheOutputFileAfresh) {
  Put(SourceWorkFile, "\n");
  TWorkFiles files(Dir, Console);
  files.Open();
  files.SetOutFile(true);
  files.OutputLine("first run");
  files.EmptyOutputFile();
  files.OutputLine("second run");
  files.Close();
  EXPECT_EQ(Get(OutputWorkFile), "second run\n");
}

// Without the file, OpenInputFile returns false with the flag off and no stream. Reading "12 34"
// twice leaves 34. Both RewindInputFile and a second OpenInputFile restart the stream at 12.
TEST_F(WorkFilesTest, InputFileOpensRewindsAndCloses) {
  Put(SourceWorkFile, "\n");
  TWorkFiles files(Dir, Console);
  files.Open();
  EXPECT_FALSE(files.OpenInputFile()); // no inwks.txt yet
  EXPECT_FALSE(files.InFileOn());
  EXPECT_EQ(files.InputFile(), nullptr);

  Put(InputWorkFile, "12 34\n");
  ASSERT_TRUE(files.OpenInputFile());
  int value = 0;
  *files.InputFile() >> value >> value;
  EXPECT_EQ(value, 34);
  files.RewindInputFile();
  *files.InputFile() >> value;
  EXPECT_EQ(value, 12);
  ASSERT_TRUE(files.OpenInputFile()); // INFILE again starts from the beginning too
  *files.InputFile() >> value;
  EXPECT_EQ(value, 12);

  files.CloseInputFile();
  EXPECT_FALSE(files.InFileOn());
  EXPECT_EQ(files.InputFile(), nullptr);
  files.Close();
}

// The source is first read to its end. RewoundSource must clear that end state and return to the
// first line on every call, which is why it is checked twice.
TEST_F(WorkFilesTest, ListRereadsTheSourceFromItsStart) {
  Put(SourceWorkFile, "ONE\nTWO\n");
  TWorkFiles files(Dir, Console);
  files.Open();
  std::string line;
  while (std::getline(files.Source(), line)) {
  } // the compiler read it to its end
  for (int pass = 0; pass < 2; ++pass) {
    std::istream &source = files.RewoundSource();
    ASSERT_TRUE(std::getline(source, line));
    EXPECT_EQ(line, "ONE");
  }
  files.Close();
}

} // namespace
} // namespace concurro
