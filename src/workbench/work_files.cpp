// The work files: opening, emptying and closing them in the session's fixed order, and routing
// output between them and the console by the file flags.
#include "workbench/work_files.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace concurro {

namespace {

// "what path: the system's message", taken from errno just after the failed call.
std::string Failure(const char *what, const std::filesystem::path &path, int error) {
  // Callers set errno to 0 before the failing call, so a failure that sets no errno yields only
  // "cannot write <path>", without a stale message.
  std::string text = std::string(what) + " " + path.string();
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

} // namespace

void TWorkFileStream::open(const std::filesystem::path &path, TMemoryWorkFiles *memory,
                           std::ios::openmode mode) {
  close();
  clear();
  // In memory mode only the file name is the key; the directory part of path is ignored. A read of
  // a missing entry leaves the stream not open.
  if (memory) {
    const std::string name = path.filename().string();
    if (mode & std::ios::out) {
      Stored = &(*memory)[name];
      // Opening for writing empties the entry at once. The written text reaches it only in close.
      Stored->clear();
      Memory.str({});
    } else {
      auto entry = memory->find(name);
      if (entry == memory->end()) return;
      Memory.str(entry->second);
    }
    Memory.pubseekpos(0);
    rdbuf(&Memory);
    Opened = true;
    return;
  }
  // Binary mode writes the bytes as given, with no line-end translation.
  if (!File.open(path, mode | std::ios::binary)) return;
  rdbuf(&File);
  Opened = true;
}

void TWorkFileStream::close() {
  if (!Opened) return;
  Opened = false;
  // The stream's state is kept across the close, and a failed file close adds failbit. Callers
  // therefore see any write failure through the stream afterwards.
  std::ios::iostate state = rdstate(); // an earlier failure stays visible, as with a file
  if (Stored) {
    *Stored = Memory.str();
    Stored = nullptr;
  } else if (File.is_open() && !File.close()) {
    state |= std::ios::failbit;
  }
  Memory.str({});
  rdbuf(&Memory); // a closed stream reads and writes an empty string, as if nothing were open
  clear(state);
}

TWorkFiles::TWorkFiles(std::filesystem::path dir, TConsole &console, TMemoryWorkFiles *memory)
    : Dir(std::move(dir)), Console(console), Memory(memory) {}

// Failures during these closes only set stream state and are never reported. Close is the path
// that reports them.
TWorkFiles::~TWorkFiles() {
  SourceFile.close();
  ErrorFileStream.close();
  OutputFile.close();
  InputStream.close();
  GraphFile.close();
}

void TWorkFiles::DeleteWorkFiles(const std::filesystem::path &dir) {
  // Only these four files are removed; inwks.txt is left in place. A file that is already missing
  // is not an error.
  for (std::string_view name : {ErrorWorkFile, SourceWorkFile, OutputWorkFile, GraphWorkFile}) {
    std::error_code ignored;
    std::filesystem::remove(dir / std::string(name), ignored);
  }
}

std::string TWorkFiles::SourceText(std::string_view editorText) {
  // A UTF-8 byte-order mark is no part of the program.
  if (editorText.starts_with("\xEF\xBB\xBF")) editorText.remove_prefix(3);
  // One file line per editor line: LF, CRLF and a lone CR each end a line, and a final line
  // end does not start another line.
  std::string text;
  // One extra byte is reserved for the '\n' added after a last line that has no line end.
  text.reserve(editorText.size() + 1);
  std::size_t start = 0;
  while (start < editorText.size()) {
    std::size_t end = editorText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = editorText.size();
    text.append(editorText.substr(start, end - start));
    text.push_back('\n');
    // A CR directly followed by LF is consumed as one line end. So "a\r\nb\rc" gives "a\nb\nc\n",
    // and "a\n\n" keeps its empty second line.
    if (end + 1 < editorText.size() && editorText[end] == '\r' && editorText[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return text;
}

void TWorkFiles::WriteSourceFile(const std::filesystem::path &dir, std::string_view editorText) {
  std::filesystem::path path = dir / std::string(SourceWorkFile);
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) throw TWorkFileError(Failure("cannot create", path, errno));
  const std::string text = SourceText(editorText);
  file.write(text.data(), std::streamsize(text.size()));
  file.close();
  // Closing flushes the file, so a write that failed during the flush is also caught here.
  if (!file) throw TWorkFileError(Failure("cannot write", path, errno));
}

void TWorkFiles::CreateForWriting(TWorkFileStream &file, std::string_view name) {
  errno = 0;
  file.open(PathOf(name), Memory, std::ios::out | std::ios::trunc);
  if (!file.is_open()) throw TWorkFileError(Failure("cannot create", PathOf(name), errno));
}

void TWorkFiles::CheckWritten(TWorkFileStream &file, std::string_view name) {
  if (!file) {
    // WriteFailed stays set after the throw, so a later Close still reports that a write failed.
    WriteFailed = true;
    throw TWorkFileError(Failure("cannot write", PathOf(name), errno));
  }
}

void TWorkFiles::Open() {
  std::filesystem::path source = PathOf(SourceWorkFile);
  std::error_code ec;
  // A directory in place of tempwks.txt is reported with EISDIR before any file is touched. This
  // check is skipped in memory mode.
  if (!Memory && std::filesystem::is_directory(source, ec))
    throw TWorkFileError(Failure("cannot read", source, EISDIR));
  errno = 0;
  // The source is opened before the three output files are created and truncated, so a missing
  // source leaves their old contents in place. The flags are reset, which sends output to the
  // console until a command sets them.
  SourceFile.open(source, Memory, std::ios::in);
  if (!SourceFile.is_open()) throw TWorkFileError(Failure("cannot read", source, errno));
  InFileFlag = OutFileFlag = GrFileFlag = false;
  InputStream.close();
  CreateForWriting(ErrorFileStream, ErrorWorkFile);
  CreateForWriting(OutputFile, OutputWorkFile);
  CreateForWriting(GraphFile, GraphWorkFile);
  WriteFailed = false;
}

void TWorkFiles::Close() {
  // The first failure is reported: a write that failed earlier, else a file that could not be
  // written out when it was closed.
  std::string failure =
      WriteFailed ? "a work file in " + Dir.string() + " could not be written" : std::string();
  SourceFile.close();
  auto closeOutput = [this, &failure](TWorkFileStream &file, std::string_view name) {
    if (!file.is_open()) return;
    errno = 0;
    file.close();
    if (!file && failure.empty()) failure = Failure("cannot write", PathOf(name), errno);
  };
  closeOutput(ErrorFileStream, ErrorWorkFile);
  closeOutput(OutputFile, OutputWorkFile);
  // The input file is closed only while InFileFlag marks it as in use.
  if (InFileFlag) InputStream.close();
  InFileFlag = false;
  closeOutput(GraphFile, GraphWorkFile);
  if (!failure.empty()) throw TWorkFileError(failure);
}

void TWorkFiles::Flush() {
  auto flush = [this](TWorkFileStream &file, std::string_view name) {
    if (!file.is_open()) return;
    // The first stream that fails to flush throws, and the streams after it are not flushed.
    file.flush();
    CheckWritten(file, name);
  };
  flush(ErrorFileStream, ErrorWorkFile);
  flush(OutputFile, OutputWorkFile);
  flush(GraphFile, GraphWorkFile);
}

void TWorkFiles::EmptyErrorFile() {
  CreateForWriting(ErrorFileStream, ErrorWorkFile);
}

std::istream &TWorkFiles::RewoundSource() {
  if (!SourceFile.is_open()) throw TWorkFileError("cannot read " + PathOf(SourceWorkFile).string());
  // The state is cleared first because the end-of-file state left by an earlier full read would
  // make the seek fail.
  SourceFile.clear();
  SourceFile.seekg(0);
  if (!SourceFile) throw TWorkFileError("cannot read " + PathOf(SourceWorkFile).string());
  return SourceFile;
}

bool TWorkFiles::OpenInputFile() {
  InputStream.close();
  // InputFolder is used only for files on disk, and only when it is set.
  std::filesystem::path path = InputFolder.empty() || Memory
                                   ? PathOf(InputWorkFile)
                                   : InputFolder / std::string(InputWorkFile);
  std::error_code ec;
  // A directory named inwks.txt is never opened, so the call returns false.
  if (Memory || !std::filesystem::is_directory(path, ec))
    InputStream.open(path, Memory, std::ios::in);
  InFileFlag = InputStream.is_open();
  return InFileFlag;
}

void TWorkFiles::CloseInputFile() {
  InputStream.close();
  InFileFlag = false;
}

void TWorkFiles::Output(std::string_view text) {
  // With the flag off, text goes to the console. With it on, a failed write throws at once through
  // CheckWritten.
  if (!OutFileFlag) {
    Console.Write(text);
    return;
  }
  OutputFile.write(text.data(), std::streamsize(text.size()));
  CheckWritten(OutputFile, OutputWorkFile);
}

void TWorkFiles::OutputLine(std::string_view text) {
  Output(text);
  Output("\n");
}

void TWorkFiles::Graph(std::string_view text) {
  if (!GrFileFlag) {
    Console.Write(text);
    return;
  }
  GraphFile.write(text.data(), std::streamsize(text.size()));
  CheckWritten(GraphFile, GraphWorkFile);
}

void TWorkFiles::GraphLine(std::string_view text) {
  Graph(text);
  Graph("\n");
}

void TWorkFiles::EmptyOutputFile() {
  CreateForWriting(OutputFile, OutputWorkFile);
}

void TWorkFiles::RewindInputFile() {
  // This does nothing unless an input file is open.
  if (!InFileFlag) return;
  InputStream.clear();
  InputStream.seekg(0);
}

void TWorkFiles::EmptyUnusedOutputFiles() {
  // Files not in use are recreated empty. Files currently receiving output keep what they already
  // hold.
  if (!OutFileFlag) CreateForWriting(OutputFile, OutputWorkFile);
  if (!GrFileFlag) CreateForWriting(GraphFile, GraphWorkFile);
}

} // namespace concurro
