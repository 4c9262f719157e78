// The five work files of one compile-and-run session, all in one directory, and the session's
// file flags. Every report that goes to "outwks.txt" while OUTFILE is on asks this object where
// to write (Output, Graph); nobody else tests the flags to route text.
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/console.h"

namespace concurro {

inline constexpr std::string_view SourceWorkFile = "tempwks.txt";
inline constexpr std::string_view ErrorWorkFile = "errorwks.txt";
inline constexpr std::string_view OutputWorkFile = "outwks.txt";
inline constexpr std::string_view GraphWorkFile = "graphwks.txt";
inline constexpr std::string_view InputWorkFile = "inwks.txt";

// A work file could not be opened, read or written; it ends the session through its error path.
struct TWorkFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Work files kept in memory instead of a directory, by name ("outwks.txt"), for sessions that
// must not touch the disk (the fuzzing harnesses). A file's text is stored when it is closed.
using TMemoryWorkFiles = std::map<std::string, std::string, std::less<>>;

// One work file: a file in the session's directory, or an entry of TMemoryWorkFiles.
class TWorkFileStream : public std::iostream {
public:
  TWorkFileStream() : std::iostream(nullptr) { rdbuf(&Memory); }
  ~TWorkFileStream() override { close(); }
  // Opens `path`, or with memory its entry of the same name; reading an absent entry fails.
  void open(const std::filesystem::path &path, TMemoryWorkFiles *memory, std::ios::openmode mode);
  bool is_open() const { return Opened; }
  // Stores a written entry; sets failbit when a file cannot be closed.
  void close();

private:
  std::filebuf File;
  std::stringbuf Memory;
  std::string *Stored = nullptr; // the entry a written memory file goes to
  bool Opened = false;
};

class TWorkFiles {
public:
  // With memory, the work files are its entries and dir only names them in messages.
  TWorkFiles(std::filesystem::path dir, TConsole &console, TMemoryWorkFiles *memory = nullptr);
  ~TWorkFiles(); // closes whatever is still open, silently
  TWorkFiles(const TWorkFiles &) = delete;
  TWorkFiles &operator=(const TWorkFiles &) = delete;

  const std::filesystem::path &Directory() const { return Dir; }
  std::filesystem::path PathOf(std::string_view name) const { return Dir / std::string(name); }
  // INFILE reads "inwks.txt" from this folder instead of Directory(): the window keeps the work
  // files elsewhere when the program's folder cannot be written, and the user's input file stays
  // next to the program. Empty: Directory().
  void SetInputFolder(std::filesystem::path folder) { InputFolder = std::move(folder); }

  // The Compile command's part: delete errorwks, tempwks, outwks and graphwks in that order (an
  // absent file is no error; inwks.txt is never touched), and write the editor's lines to
  // tempwks.txt. LF, CRLF and a lone CR all end a line; a leading UTF-8 byte-order mark is
  // dropped.
  static void DeleteWorkFiles(const std::filesystem::path &dir);
  static void WriteSourceFile(const std::filesystem::path &dir, std::string_view editorText);
  // What WriteSourceFile writes for the editor text.
  static std::string SourceText(std::string_view editorText);

  // Session start: the source must be readable; open it for the compiler, clear the three flags
  // and create (or empty) errorwks, outwks and graphwks. Throws TWorkFileError.
  void Open();
  // After every command: what the work files were given is on disk, so that nothing written
  // is lost whatever ends the process next. Throws TWorkFileError if a write has failed.
  void Flush();
  // Session end: close tempwks, errorwks, outwks, the input file and graphwks in that order.
  // Throws TWorkFileError afterwards if any write to a work file had failed.
  void Close();

  std::istream &Source() { return SourceFile; }
  std::ostream &ErrorFile() { return ErrorFileStream; }
  // An error-free compile leaves errorwks.txt empty.
  void EmptyErrorFile();
  // tempwks.txt from its first line again, for LIST.
  std::istream &RewoundSource();

  // ---- the file flags and their commands -----------------------------------------------
  bool InFileOn() const { return InFileFlag; }
  bool OutFileOn() const { return OutFileFlag; }
  bool GrFileOn() const { return GrFileFlag; }
  // INFILE: (re)open inwks.txt at its start; false (and InFileOn cleared) when it cannot be read.
  bool OpenInputFile();
  // NOINFILE: the file is closed at once, so the user may edit it before the next INFILE.
  void CloseInputFile();
  void SetOutFile(bool on) { OutFileFlag = on; }
  void SetGrFile(bool on) { GrFileFlag = on; }

  // ---- where reports go ----------------------------------------------------------------
  // Program output and report tables: outwks.txt while OUTFILE is on, else the console.
  void Output(std::string_view text);
  void OutputLine(std::string_view text = {});
  // The profile graph: graphwks.txt while GRFILE is on, else the console.
  void Graph(std::string_view text);
  void GraphLine(std::string_view text = {});

  // RUN with OUTFILE on starts outwks.txt afresh.
  void EmptyOutputFile();
  // RUN with INFILE on reads inwks.txt from its start again.
  void RewindInputFile();
  // The program's READ input while INFILE is on; nullptr while it is off.
  std::istream *InputFile() { return InFileFlag ? &InputStream : nullptr; }
  // After the program has read input, outwks.txt and graphwks.txt are emptied unless OUTFILE or
  // GRFILE (respectively) is in force.
  void EmptyUnusedOutputFiles();

private:
  void CreateForWriting(TWorkFileStream &file, std::string_view name);
  void CheckWritten(TWorkFileStream &file, std::string_view name);

  std::filesystem::path Dir;
  std::filesystem::path InputFolder;
  TConsole &Console;
  TMemoryWorkFiles *Memory;
  TWorkFileStream SourceFile;
  TWorkFileStream ErrorFileStream;
  TWorkFileStream OutputFile;
  TWorkFileStream GraphFile;
  TWorkFileStream InputStream;
  bool InFileFlag = false;
  bool OutFileFlag = false;
  bool GrFileFlag = false;
  bool WriteFailed = false;
};

} // namespace concurro
