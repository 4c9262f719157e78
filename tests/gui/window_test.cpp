// The workbench window driven through its commands. Message boxes and file, print and modal
// dialogs are answered by a scripted seam; the session is a small stand-in that behaves like
// the compiler and the debugger at the console (the real one is exercised in session_test.cpp).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <QToolBar>
#include <atomic>
#include <deque>
#include <fstream>
#include <sstream>

#include "unwritable_folder.h"
#include "workbench/gui/about_box.h"
#include "workbench/gui/code_editor.h"
#include "workbench/gui/console_window.h"
#include "workbench/gui/help_window.h"
#include "workbench/gui/highlighter.h"
#include "workbench/gui/main_window.h"
#include "workbench/gui/text_files.h"
#include "workbench/gui/work_folder.h"

using namespace concurro;
using namespace concurro::gui;
namespace fs = std::filesystem;

namespace {

// Answers every question from queues and records what was asked. A question with no answer
// queued is recorded in Unexpected and answered with Cancel.
class TScriptedDialogs : public TDialogs {
public:
  // Each Ask call takes the front of this queue. When the queue is empty, Ask answers Cancel and
  // records the question in Unexpected, so a test that queues too few answers fails its final
  // Unexpected check instead of hanging.
  std::deque<TAnswer> Answers;
  // Every question from Ask is recorded in call order, whether or not it had an answer queued.
  // askToSave compares the whole list, which proves that exactly one save question was asked.
  QStringList Questions;
  // These are the answers for Confirm. An empty queue answers false, so a confirmation nobody
  // planned keeps the console open.
  std::deque<bool> Confirmations;
  QStringList Confirms;
  // Error only records the message and never blocks. Tests count this list:
  // failedLoadOrSaveKeepsText expects 2 after two failed opens, 3 after a failed Save and 4 after
  // New's failed save.
  QStringList Errors;
  // std::nullopt here is a scripted cancel of the open dialog. An empty queue also gives nullopt
  // but records "open dialog" in Unexpected, so a planned cancel can be told apart from an
  // unplanned dialog.
  std::deque<std::optional<QString>> OpenAnswers;
  // Each choice is a path and a 1-based filter index. In saveAsExtension, 1 picks *.ccf and 2
  // picks *.txt, matching the list that SaveFilters records.
  std::deque<std::optional<TFileChoice>> SaveAnswers;
  // SaveFile appends its filter list before answering, even when the answer cancels. An empty list
  // therefore proves that no save dialog was shown at all, as saveWithEmptyEditorAndAfterClear
  // checks.
  QList<QStringList> SaveFilters;
  std::deque<QString> PrintFiles; // an empty name cancels the print dialog
  // The printer's document name is recorded only for accepted prints, e.g. "File Contents" for the
  // source and "File Output" for the lower pane.
  QStringList PrintJobs;
  // When set, this runs instead of showing the dialog modally and must close the dialog itself, as
  // aboutBox does by clicking OK. When unset, the dialog is recorded in Unexpected and never
  // shown.
  std::function<void(QDialog &)> OnModal;
  // std::nullopt is a cancelled input box. TextQuestions keeps each prompt as
  // "title|label|initial", so editCommands can check both the label and the text offered.
  std::deque<std::optional<QString>> TextAnswers;
  QStringList TextQuestions;
  // A test that ends with this list empty shows that every dialog the window opened had a planned
  // answer.
  QStringList Unexpected;

  // The question is recorded before the answer is taken, so Questions lists it even when Take
  // finds no answer.
  TAnswer Ask(QWidget *, const QString &question) override {
    Questions << question;
    return Take(Answers, TAnswer::Cancel, question);
  }
  // Same pattern as Ask, but the fallback is false rather than Cancel.
  bool Confirm(QWidget *, const QString &question) override {
    Confirms << question;
    return Take(Confirmations, false, question);
  }
  void Error(QWidget *, const QString &message) override { Errors << message; }
  // The filter list is ignored. Only the queued path, or its absence, decides the outcome.
  std::optional<QString> OpenFile(QWidget *, const QStringList &) override {
    return Take(OpenAnswers, std::optional<QString>(), QStringLiteral("open dialog"));
  }
  // The filters are kept before Take runs, so a cancelled save dialog still shows up in
  // SaveFilters.
  std::optional<TFileChoice> SaveFile(QWidget *, const QStringList &filters,
                                      const QString &) override {
    SaveFilters << filters;
    return Take(SaveAnswers, std::optional<TFileChoice>(), QStringLiteral("save dialog"));
  }
  // An empty queued name, or none at all, returns false as if the user cancelled, and nothing
  // reaches PrintJobs. Otherwise the document name is read first and the printer is then sent to a
  // PDF at the queued path, so the test can look for the "%PDF-" header.
  bool Print(QWidget *, QPrinter &printer) override {
    const QString file = Take(PrintFiles, QString(), QStringLiteral("print dialog"));
    if (file.isEmpty()) return false;
    PrintJobs << printer.docName();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return true;
  }
  // The three strings are joined with '|' before the answer is taken. The title alone names the
  // box in Unexpected.
  std::optional<QString> AskText(QWidget *, const QString &title, const QString &label,
                                 const QString &initial) override {
    TextQuestions << title + QLatin1Char('|') + label + QLatin1Char('|') + initial;
    return Take(TextAnswers, std::optional<QString>(), title);
  }
  // No event loop is entered here. Whatever OnModal does happens synchronously inside the window's
  // call.
  void ShowModal(QDialog &dialog) override {
    if (OnModal)
      OnModal(dialog);
    else
      Unexpected << QStringLiteral("modal ") + dialog.windowTitle();
  }

private:
  // Pops one scripted answer. On an empty queue it records `what` in Unexpected and returns
  // `otherwise`, so each dialog kind has its own harmless default.
  template <typename T> T Take(std::deque<T> &queue, T otherwise, const QString &what) {
    if (queue.empty()) {
      Unexpected << what;
      return otherwise;
    }
    T value = queue.front();
    queue.pop_front();
    return value;
  }
};

// Binary mode keeps every byte as written: CR LF pairs and single Latin-1 bytes such as 0xE9 come
// back unchanged, which consoleTranscriptCopiedAndSaved relies on.
std::string ReadFile(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Binary mode with the default truncation: the file is replaced, and no line ends are translated
// or appended.
void WriteFile(const fs::path &path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// A file that cannot be opened reads as the text "<missing>", so a comparison with expected
// content fails visibly rather than matching an empty string. Contents are decoded as UTF-8.
QString Read(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                        : QStringLiteral("<missing>");
}

// Stops the stand-in session's WORK; the fixture's interrupt sets it.
std::atomic<bool> FakeStop{false};

// The stand-in session. Lines holding the word ERROR are compile errors on that line (listed
// as the compiler lists them); a line ABORT makes the session fail after writing a listing, and
// a line UNWRITABLE makes it fail before any work file exists (as in a folder that cannot be
// written). Otherwise it prompts as the debugger does until EXIT or the end of input; OUTFILE
// writes a line to outwks.txt, and WORK keeps the session busy until it is interrupted, as a
// running program is.
TCompileResult FakeCompile(std::string_view text, TConsole &console, const fs::path &dir) {
  // Every work file is removed first. Nothing from an earlier compile survives, and the UNWRITABLE
  // case leaves no errorwks.txt for the window to load.
  for (std::string_view name : WindowWorkFiles)
    fs::remove(dir / name);
  // Throwing here, before any file is written, makes the window's later load of the listing fail.
  // compileFailure checks for that second error box.
  if (text.find("UNWRITABLE") != std::string_view::npos) throw std::runtime_error("unwritable");
  // The source text is written exactly as given, with no newline added.
  // compileReachesConsoleAndExit compares it with "PROGRAM P;\nBEGIN\nEND.".
  WriteFile(dir / "tempwks.txt", text);
  console.SetTitle(ConsoleTitle);
  // The three result files start empty, so a clean run leaves the View commands with empty files.
  // They then show "No Errors", "Must use OUTFILE command" and the graph message.
  for (const char *name : {"errorwks.txt", "outwks.txt", "graphwks.txt"})
    WriteFile(dir / name, "");
  std::istringstream lines{std::string(text)};
  std::string line, listing;
  bool abort = false;
  // Numbering starts at 1, so the listed line numbers match the editor's 1-based lines.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.find("ERROR") != std::string::npos) {
      char head[16];
      std::snprintf(head, sizeof head, "%5d ", number);
      // Each error becomes a blank line, the echo with a trailing space, and the marker line. The
      // caret sits at index 9 of " ****    ^ 0", and the six-character prefix "    2 " puts it
      // under source column 3, where compileWithErrors expects the cursor.
      listing += "\n" + std::string(head) + line + " \n ****    ^ 0\n";
    }
    // Only a line that is exactly "ABORT" counts, while ERROR counts anywhere in a line. Once set,
    // abort stays true for the rest of the text.
    abort = abort || line == "ABORT";
  }
  TCompileResult result;
  // With no ERROR lines, the listing begins with " PROGRAM INCOMPLETE", which compileFailure
  // checks with startsWith.
  if (!listing.empty() || abort) {
    listing += abort ? " PROGRAM INCOMPLETE\n" : "";
    listing += " COMPILATION ERRORS\n\n KEY WORDS\n0   UNDEF ID  \n";
    // The listing is written before the abort throw below, so even a failed session leaves an
    // errorwks.txt for the window to show.
    WriteFile(dir / "errorwks.txt", listing);
    console.WriteLine(" COMPILATION ERRORS");
    // An aborted session throws only after its listing exists. The window is then expected to show
    // the listing followed by the failure's cause line.
    if (abort) throw std::runtime_error("abort");
    result.Outcome = TCompileOutcome::CompileErrors;
    result.Listing = listing;
    return result;
  }
  // The prompt "*" follows with no newline, so the tests wait for a transcript ending in
  // "Ready\n*" or just "*".
  console.WriteLine("Ready");
  for (;;) {
    console.Write("*");
    // The prompt is flushed before ReadLine waits for input.
    console.Flush();
    // ReadLine returning false is the end of input. closingTheConsoleOrTheWindowEndsTheSession
    // relies on closing the console ending the loop just as EXIT does.
    if (!console.ReadLine(line) || line == "EXIT" || line == "exit") break;
    if (line == "OUTFILE") {
      // OUTFILE overwrites outwks.txt with one line. Results then shows "RESULT 42" without its
      // final newline.
      WriteFile(dir / "outwks.txt", "RESULT 42\n");
    } else if (line == "WORK") {
      // exchange(false) reads and clears the flag in one step, so each interrupt ends exactly one
      // WORK. The 1 ms sleep keeps the wait from spinning hard.
      while (!FakeStop.exchange(false))
        QThread::msleep(1);
      // The tests wait for "*WORK\nBreak At 1\n*" to know that the stop reached the session.
      console.WriteLine("Break At 1");
    } else {
      // Every other line, including lines typed ahead during WORK, answers INVALID COMMAND. This
      // makes each taken line visible in the transcript.
      console.WriteLine("INVALID COMMAND");
    }
  }
  // This line and the "No Errors" listing are what the window shows after a clean session.
  // consoleTranscriptCopiedAndSaved expects the transcript to end with it.
  console.WriteLine("TERMINATE CONCURRO INTERPRETER");
  result.Outcome = TCompileOutcome::NoErrors;
  result.Listing = "No Errors";
  return result;
}

// A window in a fresh temporary folder, which is the current directory while it lives.
struct TFixture {
  // Dir is declared first, so it is destroyed last, after Window, and the temporary folder
  // outlives the window that uses it.
  QTemporaryDir Dir;
  // The old directory is captured in the member initializer, before the constructor body makes Dir
  // current.
  QString OldDir = QDir::currentPath();
  // This pointer does not own the dialogs: ownership moves into the window below. The pointer
  // stays valid as long as Window lives.
  TScriptedDialogs *Dialogs = nullptr;
  std::unique_ptr<TForm1> Window;
  // Counts calls of the Interrupt hook. stopInterruptsTheProgram expects 0 while nothing runs and
  // 3 after its three stops.
  std::atomic<int> Interrupts{0};
  fs::path InputFolder; // the session options' input folder, from the last session

  // The temporary folder becomes current before the window is built, so the window's startup
  // cleanup of work files (see startupState) acts on it.
  TFixture() {
    QDir::setCurrent(Dir.path());
    auto dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs = dialogs.get();
    TSessionHooks hooks;
    // Only CompileWith and Interrupt are set. CompileWith records the input folder from each
    // session's options before running FakeCompile.
    hooks.CompileWith = [this](std::string_view text, TConsole &console, const fs::path &dir,
                               const TSessionOptions &options) {
      InputFolder = options.InputFolder;
      return FakeCompile(text, console, dir);
    };
    // Raising FakeStop is what ends the current WORK loop, and the counter lets tests check how
    // many interrupts arrived.
    hooks.Interrupt = [this] {
      ++Interrupts;
      FakeStop = true;
    };
    Window = std::make_unique<TForm1>(std::move(hooks), std::move(dialogs));
    // FakeStop is shared by every test, so it is cleared for each fixture. A stop left over from
    // an earlier test would end the next WORK at once.
    FakeStop = false;
  }
  // The window goes first, ending any session while the temporary folder is still current. The old
  // directory is restored after that, and Dir is removed last as a member.
  ~TFixture() {
    Window.reset();
    QDir::setCurrent(OldDir);
  }
  // Path builds Qt paths under the temporary folder; FsPath builds the same paths as
  // std::filesystem paths for ReadFile and WriteFile.
  QString Path(const QString &name) const { return QDir(Dir.path()).filePath(name); }
  fs::path FsPath(const char *name) const { return fs::path(Dir.path().toStdString()) / name; }
  TForm1 &W() { return *Window; }
  // The document is marked modified after setPlainText, so the window asks its save questions as
  // it would after real typing.
  void Type(const QString &text) {
    W().RichEdit1->setPlainText(text);
    W().RichEdit1->document()->setModified(true);
  }
  bool Modified() const { return Window->RichEdit1->document()->isModified(); }
  QString Pane() const { return Window->RichEdit2->toPlainText(); }
  QString Editor() const { return Window->RichEdit1->toPlainText(); }
  // Compiles and, when a console opens, types the given lines into it; waits for the end.
  // Waits for the debugger's prompt in the console of the session going on.
  bool AtPrompt() {
    // "At the prompt" means the console exists and its transcript ends with "*". The wait gives up
    // after 20 seconds.
    return QTest::qWaitFor(
        [&] {
          return Window->ConsoleWindow() && Window->ConsoleWindow()->Transcript().endsWith("*");
        },
        20000);
  }
  // The spy is made before the click so that a session finishing quickly is not missed. Returns
  // false if the console vanishes before all lines are typed, or if the session does not finish
  // within 10 seconds.
  bool Compile(const QStringList &consoleLines = {}) {
    QSignalSpy finished(Window.get(), &TForm1::SessionFinished);
    Window->Compile1Click();
    // When no session is running right after the click (empty editor, refused text, no writable
    // folder), there is nothing to type or wait for.
    if (!Window->SessionRunning()) return true;
    for (const QString &line : consoleLines) {
      TConsoleWindow *console = Window->ConsoleWindow();
      if (!console) return false;
      QTest::keyClicks(console->Input, line);
      QTest::keyClick(console->Input, Qt::Key_Return);
    }
    return finished.wait(10000);
  }
};

} // namespace

// Each test builds its own window. Tests share only the global FakeStop and process state such as
// the environment and the current directory.
class TWindowTest : public QObject {
  Q_OBJECT

private slots:
  // The application keeps running when a test closes or hides its main window, as the Exit and
  // Close rows of askToSave do.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void menuAndToolbarTexts_data();
  void menuAndToolbarTexts();
  void startupState();
  void saveAsExtension_data();
  void saveAsExtension();
  void saveAsOntoExistingExtendedName();
  void saveWithEmptyEditorAndAfterClear();
  void askToSave_data();
  void askToSave();
  void failedLoadOrSaveKeepsText();
  void viewCommands_data();
  void viewCommands();
  void clearKeepsNameAndCanBeUndone();
  void captionMarksChanges();
  void editCommands();
  void nextErrorAndCopyFromTheLowerPane();
  void charactersOutsideEightBitsAreRefused();
  void printing();
  void saveOutputAs();
  void compileEmptyEditor();
  void compileWithErrors();
  void compileReachesConsoleAndExit();
  void compileFailure();
  void workFilesFollowTheFileFolder();
  void readOnlyProgramFolder();
  void closingTheConsoleOrTheWindowEndsTheSession();
  void stopInterruptsTheProgram();
  void typedAheadLinesEchoWhenTaken();
  void consoleOwnedPlacedAndShownAgain();
  void consolePlacement_data();
  void consolePlacement();
  void consoleTranscriptCopiedAndSaved();
  void consoleHistory();
  void consoleBridgeKeepsOrderAcrossThreads();
  void echoedSourceLine_data();
  void echoedSourceLine();
  void listingPosition_data();
  void listingPosition();
  void errorMarksFollowEdits();
  void highlighting_data();
  void highlighting();
  void textFiles_data();
  void textFiles();
  void helpContents();
  void aboutBox();
};

// ---- menus, toolbar, start ----------------------------------------------------------------

void TWindowTest::menuAndToolbarTexts_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("shortcut");
  QTest::addColumn<QString>("tooltip");
  QTest::addColumn<QString>("status");
  // The row's name doubles as the object name of the action that menuAndToolbarTexts looks up.
  auto row = [](const char *name, const char *text, const char *key, const char *tip,
                const char *status) {
    QTest::newRow(name) << name << text << key << tip << status;
  };
  row("New1", "&New", "Ctrl+N", "Create a new file", "Create a new file");
  row("Open1", "&Open", "Ctrl+O", "Open an existing file", "Open an existing file");
  row("Save1", "&Save", "Ctrl+S", "Save current file", "Save current file");
  // An empty shortcut string stands for no key sequence, because an empty QKeySequence converts to
  // "".
  row("Saveas1", "Save &as", "", "Save current file as", "Save current file as");
  row("Source1", "&Source", "", "", "Print source code");
  row("Output1", "&Output", "", "", "Print errors or output");
  row("SaveOutput1", "Sa&ve Output as", "", "Save output to a file", "Save output to a file");
  row("Exit1", "&Exit", "Ctrl+F4", "Exit the application", "Exit the application");
  row("Cut1", "&Cut", "Ctrl+X", "Cut", "");
  row("Copy1", "C&opy", "Ctrl+C", "Copy", "");
  row("Paste1", "P&aste", "Ctrl+V", "Paste", "");
  row("Clear1", "Cl&ear", "Ctrl+L", "Clear all windows but reuse name",
      "Clear all windows but reuse name");
  row("Errors1", "&Errors", "F2", "", "View errors if they exist");
  row("Results1", "&Results", "F3", "", "View results");
  row("Graph1", "&Graph", "F4", "", "View the Graph of PROFILE command");
  row("Compile1", "&Compile", "Ctrl+F9", "Compile", "");
  row("Contents1", "&Contents", "F1", "", "View Help file");
  row("About1", "&About", "", "", "About the author");
  // The toolbar buttons follow the same columns: their caption, no shortcut, a short tooltip and a
  // longer status text.
  row("ToolButton1", "New", "", "New", "New file");
  row("ToolButton3", "Open", "", "Open", "Open saved file from disk");
  row("ToolButton4", "Save", "", "Save", "Save file to disk");
  row("ToolButton5", "Print", "", "Print", "Print file in ASCII format");
  row("ToolButton7", "Cut", "", "Cut", "Cut selected text");
  row("ToolButton8", "Copy", "", "Copy", "Copy selected text");
  row("ToolButton9", "Paste", "", "Paste", "Paste selected text");
  row("ToolButton11", "Run", "", "Run", "Compile the program using the debugging window");
}

void TWindowTest::menuAndToolbarTexts() {
  QFETCH(QString, action);
  QFETCH(QString, text);
  QFETCH(QString, shortcut);
  QFETCH(QString, tooltip);
  QFETCH(QString, status);
  TFixture f;
  // The lookup is by object name, so each row name must match an action's objectName exactly.
  auto *a = f.W().findChild<QAction *>(action);
  QVERIFY(a);
  QCOMPARE(a->text(), text);
  QCOMPARE(a->shortcut().toString(), shortcut);
  // An action without a short hint shows its caption as the tooltip.
  if (!tooltip.isEmpty()) QCOMPARE(a->toolTip(), tooltip);
  QCOMPARE(a->statusTip(), status);
  // Hovering shows the long part in the status line.
  a->showStatusText(&f.W());
  QCOMPARE(f.W().statusBar()->currentMessage(), status);
}

// This test builds the window itself rather than through TFixture, because the work files must
// exist before the window is constructed.
void TWindowTest::startupState() {
  QTemporaryDir dir;
  const QString old = QDir::currentPath();
  QDir::setCurrent(dir.path());
  // All five work files are seeded with "old" before the window starts.
  for (const char *name :
       {"errorwks.txt", "tempwks.txt", "outwks.txt", "graphwks.txt", "inwks.txt"})
    WriteFile(fs::path(dir.path().toStdString()) / name, "old\n");
  {
    // After construction only inwks.txt remains, so the window deletes the other four work files
    // at startup and leaves the input file alone.
    TForm1 window({FakeCompile, {}, {}}, std::make_unique<TScriptedDialogs>());
    QCOMPARE(window.windowTitle(), QStringLiteral("Concurro"));
    QVERIFY(window.RichEdit1->toPlainText().isEmpty());
    QVERIFY(window.RichEdit2->toPlainText().isEmpty());
    QVERIFY(!window.RichEdit1->document()->isModified());
    QVERIFY(window.FileName().isEmpty());
    QVERIFY(!window.HasRun());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"inwks.txt"});
    // The toolbar holds the nine buttons in four groups, each with its own image.
    const QList<QAction *> bar = window.ToolBar1->actions();
    // The layout is encoded as object names, with "|" for each separator, so one comparison checks
    // both order and grouping.
    QStringList layout;
    for (QAction *a : bar)
      layout << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    QCOMPARE(layout.join(' '),
             QStringLiteral("ToolButton1 ToolButton3 ToolButton4 ToolButton5 | "
                            "ToolButton7 ToolButton8 ToolButton9 | ToolButton11 | ToolButton12"));
    for (QAction *a : bar) {
      // Every non-separator button must have an icon and a widget of exactly 27 by 24 pixels.
      QVERIFY(a->isSeparator() || !a->icon().isNull());
      if (!a->isSeparator()) QCOMPARE(window.ToolBar1->widgetForAction(a)->size(), QSize(27, 24));
    }
  }
  // The current directory is restored after the inner block, once the window inside it has been
  // destroyed.
  QDir::setCurrent(old);
}

// ---- save and save as ---------------------------------------------------------------------

void TWindowTest::saveAsExtension_data() {
  // The extension is added unless the typed name already ends in exactly ".ccf" or ".txt", and
  // case counts. So "prog.CCF" under filter 1 becomes "prog.CCF.ccf", and "prog.pas" becomes
  // "prog.pas.ccf".
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("written");
  QTest::newRow("no extension, first filter") << "prog" << 1 << "prog.ccf";
  QTest::newRow("no extension, second filter") << "prog" << 2 << "prog.txt";
  QTest::newRow(".ccf kept under either filter") << "prog.ccf" << 2 << "prog.ccf";
  QTest::newRow(".txt kept under either filter") << "prog.txt" << 1 << "prog.txt";
  QTest::newRow("case counts: .CCF") << "prog.CCF" << 1 << "prog.CCF.ccf";
  QTest::newRow("case counts: .Txt") << "prog.Txt" << 2 << "prog.Txt.txt";
  QTest::newRow("other extension") << "prog.pas" << 1 << "prog.pas.ccf";
}

void TWindowTest::saveAsExtension() {
  QFETCH(QString, typed);
  QFETCH(int, filter);
  QFETCH(QString, written);
  TFixture f;
  // Saving into a subfolder shows whether the current directory follows the saved file.
  QDir(f.Dir.path()).mkdir("sub");
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("sub/" + typed), filter});
  f.W().Saveas1Click();
  const QString expected = f.Path("sub/" + written);
  // The editor held no final newline, but the saved file ends with one.
  QCOMPARE(Read(expected), QStringLiteral("PROGRAM P;\nBEGIN\nEND.\n"));
  // Only the extended name exists in sub, so nothing was also written under the typed name.
  QCOMPARE(QDir(f.Path("sub")).entryList(QDir::Files), QStringList{written});
  QCOMPARE(f.W().FileName(), expected);
  QCOMPARE(f.W().windowTitle(), QStringLiteral("Concurro - ") + expected);
  QCOMPARE(f.Dialogs->SaveFilters.value(0), (QStringList{"*.ccf", "*.txt"}));
  QVERIFY(!f.Modified());
  // The folder of the file saved last is the current directory from now on.
  QCOMPARE(QDir::currentPath(), f.Path("sub"));

  // Save now writes under that name without a dialog and keeps the caption.
  f.W().RichEdit1->appendPlainText("(* more *)");
  // After Save as, Save writes under the remembered name and takes no queued answer; an extra
  // dialog would appear in Unexpected.
  f.W().Save1Click();
  QVERIFY(Read(expected).endsWith("(* more *)\n"));
  QCOMPARE(f.W().windowTitle(), QStringLiteral("Concurro - ") + expected);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

void TWindowTest::saveAsOntoExistingExtendedName() {
  // The dialog asked about "prog", not about "prog.ccf", so the window asks itself.
  TFixture f;
  WriteFile(f.FsPath("prog.ccf"), "keep me\n");
  f.Type("PROGRAM NEW;");
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("prog"), 1});
  // The first overwrite question is answered No. Nothing is written, the name stays empty and the
  // text stays modified.
  f.Dialogs->Confirmations.push_back(false);
  f.W().Saveas1Click();
  QCOMPARE(f.Dialogs->Confirms.size(), 1);
  QCOMPARE(Read(f.Path("prog.ccf")), QStringLiteral("keep me\n"));
  QVERIFY(f.Modified());
  QVERIFY(f.W().FileName().isEmpty());

  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("prog"), 1});
  // The second attempt answers Yes, and the existing prog.ccf is overwritten with the editor's
  // text.
  f.Dialogs->Confirmations.push_back(true);
  f.W().Saveas1Click();
  QCOMPARE(Read(f.Path("prog.ccf")), QStringLiteral("PROGRAM NEW;\n"));
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

// With an empty editor, neither Save as nor Save opens a dialog.
void TWindowTest::saveWithEmptyEditorAndAfterClear() {
  TFixture f;
  f.W().Saveas1Click();
  f.W().Save1Click();
  QVERIFY(f.Dialogs->SaveFilters.isEmpty()); // no dialog was shown
  QVERIFY(f.Dialogs->Unexpected.isEmpty());

  WriteFile(f.FsPath("prog.ccf"), "PROGRAM P;\n");
  QVERIFY(f.W().OpenPath(f.Path("prog.ccf")));
  // Clear empties the editor but keeps the file name, so the following Save writes an empty file
  // under that name.
  f.W().Clear1Click();
  f.W().Save1Click();
  // Read returns "" rather than "<missing>": the file exists and is empty, and no newline was
  // added to empty text.
  QCOMPARE(Read(f.Path("prog.ccf")), QString());
  QCOMPARE(f.W().windowTitle(), QStringLiteral("Concurro - ") + f.Path("prog.ccf"));
}

// ---- the save questions -------------------------------------------------------------------

void TWindowTest::askToSave_data() {
  // Four commands times five answers gives twenty rows. The answer column holds a TAnswer as an
  // int so it can travel through QFETCH.
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("named"); // the text came from a file
  QTest::addColumn<int>("answer"); // TAnswer
  QTest::addColumn<int>("dialog"); // Save as dialog: 0 not shown, 1 accepted, 2 cancelled
  QTest::addColumn<bool>("saved");
  QTest::addColumn<bool>("goesOn");
  const int yes = int(TAnswer::Yes), no = int(TAnswer::No), cancel = int(TAnswer::Cancel);
  for (const char *command : {"New", "Open", "Exit", "Close"}) {
    auto row = [command](const char *name) -> QTestData & {
      return QTest::addRow("%s: %s", command, name) << QString::fromLatin1(command);
    };
    // Yes with a name saves silently and the command goes on. Yes with no name opens Save as:
    // accepting saves and goes on, while cancelling stops everything.
    row("Yes with a name") << true << yes << 0 << true << true;
    row("Yes, Save as accepted") << false << yes << 1 << true << true;
    row("Yes, Save as cancelled") << false << yes << 2 << false << false;
    row("No") << true << no << 0 << false << true;
    // Cancel neither saves nor goes on. No goes on without saving.
    row("Cancel") << true << cancel << 0 << false << false;
  }
}

void TWindowTest::askToSave() {
  QFETCH(QString, command);
  QFETCH(bool, named);
  QFETCH(int, answer);
  QFETCH(int, dialog);
  QFETCH(bool, saved);
  QFETCH(bool, goesOn);
  TFixture f;
  // The window is shown so that Exit and Close can be checked through isVisible.
  f.W().show();
  WriteFile(f.FsPath("other.ccf"), "PROGRAM OTHER;\n");
  // target is the file that should receive the edit: the opened prog.ccf, or fresh.ccf when Save
  // as is used on unnamed text.
  const QString target = f.Path(named ? "prog.ccf" : "fresh.ccf");
  if (named) {
    WriteFile(f.FsPath("prog.ccf"), "PROGRAM OLD;\n");
    QVERIFY(f.W().OpenPath(target));
  }
  f.W().RichEdit1->setPlainText("PROGRAM EDITED;");
  f.W().RichEdit1->document()->setModified(true);
  f.Dialogs->Answers.push_back(TAnswer(answer));
  // "fresh" under filter 1 is saved as fresh.ccf, the target of the unnamed rows.
  if (dialog == 1) f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("fresh"), 1});
  if (dialog == 2) f.Dialogs->SaveAnswers.push_back(std::nullopt);
  // The open dialog is answered only when the command should get that far. An unplanned open
  // dialog would land in Unexpected.
  if (command == "Open" && goesOn) f.Dialogs->OpenAnswers.push_back(f.Path("other.ccf"));

  if (command == "New")
    f.W().New1Click();
  else if (command == "Open")
    f.W().Open1Click();
  else if (command == "Exit")
    f.W().Exit1Click();
  else
    f.W().close();

  // Each command has its own wording; only the window's close event uses "The text has changed.
  // Save?".
  const QString question = command == "New"    ? "The text has changed. Save changes?"
                           : command == "Open" ? "The text has been changed. Save changes?"
                           : command == "Exit" ? "Save before exit?"
                                               : "The text has changed. Save?";
  QCOMPARE(f.Dialogs->Questions, QStringList{question});
  // The target holds the edited text with a final newline exactly when the row says it was saved.
  QCOMPARE(Read(target) == "PROGRAM EDITED;\n", saved);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
  if (command == "New") {
    QCOMPARE(f.Editor().isEmpty(), goesOn);
    if (named) QCOMPARE(f.W().windowTitle() == "Concurro", goesOn);
  } else if (command == "Open") {
    QCOMPARE(f.Editor() == "PROGRAM OTHER;", goesOn);
  } else {
    // Exit and closing the window both hide it when they go on.
    QCOMPARE(!f.W().isVisible(), goesOn);
  }
  // Whenever the command stops, the edit and the modified mark must survive.
  if (!goesOn) {
    QCOMPARE(f.Editor(), QStringLiteral("PROGRAM EDITED;"));
    QVERIFY(f.Modified());
  }
}

void TWindowTest::failedLoadOrSaveKeepsText() {
  TFixture f;
  WriteFile(f.FsPath("prog.ccf"), "PROGRAM P;\n");
  QVERIFY(f.W().OpenPath(f.Path("prog.ccf")));
  f.W().RichEdit1->setPlainText("PROGRAM EDITED;");
  f.W().RichEdit1->document()->setModified(true);
  f.W().RichEdit2->setPlainText("listing");
  const QString caption = f.W().windowTitle();

  // Opening a folder or a missing file fails after the question was answered No.
  for (const QString &bad : {f.Dir.path(), f.Path("missing.ccf")}) {
    f.Dialogs->Answers.push_back(TAnswer::No);
    f.Dialogs->OpenAnswers.push_back(bad);
    f.W().Open1Click();
  }
  QCOMPARE(f.Dialogs->Errors.size(), 2);
  QCOMPARE(f.Editor(), QStringLiteral("PROGRAM EDITED;"));
  QCOMPARE(f.Pane(), QStringLiteral("listing"));
  QCOMPARE(f.W().windowTitle(), caption);
  QVERIFY(f.Modified());

  // Saving into a folder that is gone fails; New after Yes then keeps the text.
  QVERIFY(QFile::remove(f.Path("prog.ccf")));
  // Replacing the saved file with a folder of the same name makes the next Save fail.
  QVERIFY(QDir(f.Dir.path()).mkdir("prog.ccf")); // the name is now a folder
  f.W().Save1Click();
  QCOMPARE(f.Dialogs->Errors.size(), 3);
  QVERIFY(f.Modified());
  // Yes to New's question attempts the save. The save fails with a fourth error box, and New then
  // leaves the text and caption as they were.
  f.Dialogs->Answers.push_back(TAnswer::Yes);
  f.W().New1Click();
  QCOMPARE(f.Dialogs->Errors.size(), 4);
  QCOMPARE(f.Editor(), QStringLiteral("PROGRAM EDITED;"));
  QCOMPARE(f.W().windowTitle(), caption);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

// ---- view, clear, print, save output ------------------------------------------------------

void TWindowTest::viewCommands_data() {
  // An empty work file shows a fixed message for its command. Otherwise the text is shown with its
  // final line end dropped, so "  42\r\n" appears as "  42".
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("content");
  QTest::addColumn<QString>("shown");
  QTest::newRow("errors, empty") << "Errors1"
                                 << "errorwks.txt"
                                 << ""
                                 << "No Errors";
  QTest::newRow("errors, listing") << "Errors1"
                                   << "errorwks.txt"
                                   << " COMPILATION ERRORS\n"
                                   << " COMPILATION ERRORS";
  QTest::newRow("results, empty") << "Results1"
                                  << "outwks.txt"
                                  << ""
                                  << "Must use OUTFILE command";
  QTest::newRow("results, output") << "Results1"
                                   << "outwks.txt"
                                   << "  42\r\n"
                                   << "  42";
  QTest::newRow("graph, empty") << "Graph1"
                                << "graphwks.txt"
                                << ""
                                << "Must use PROFILE and GRFILE commands";
  QTest::newRow("graph, profile") << "Graph1"
                                  << "graphwks.txt"
                                  << "0 **\n1 *\n"
                                  << "0 **\n1 *";
}

void TWindowTest::viewCommands() {
  QFETCH(QString, command);
  QFETCH(QString, file);
  QFETCH(QString, content);
  QFETCH(QString, shown);
  TFixture f;
  auto *view = f.W().findChild<QAction *>(command);
  QVERIFY(view);
  // Before any session, every View command gives the same error and leaves the pane empty.
  view->trigger();
  QCOMPARE(f.Dialogs->Errors, QStringList{"Must run a program first!"});
  QVERIFY(f.Pane().isEmpty());

  f.Type("PROGRAM P;\nBEGIN\nEND.");
  // One clean session with EXIT makes the window count as having run. The work file is then
  // overwritten with the row's content.
  QVERIFY(f.Compile({"EXIT"}));
  WriteFile(f.FsPath(file.toLatin1().constData()), content.toStdString());
  view->trigger();
  QCOMPARE(f.Pane(), shown);

  // A work file that has gone is a failed load: an error box, and the pane keeps its text.
  QVERIFY(QFile::remove(f.Path(file)));
  // Loading a removed work file shows an error naming the file, and the pane keeps its last text.
  view->trigger();
  QCOMPARE(f.Dialogs->Errors.size(), 2);
  QVERIFY(f.Dialogs->Errors.last().contains(file));
  QCOMPARE(f.Pane(), shown);

  // New forgets the session again.
  f.Dialogs->Answers.push_back(TAnswer::No);
  // New, after No to its save question, makes the View commands refuse again, as if nothing had
  // run.
  f.W().New1Click();
  view->trigger();
  QCOMPARE(f.Dialogs->Errors.size(), 3);
  QCOMPARE(f.Dialogs->Errors.last(), QStringLiteral("Must run a program first!"));
}

void TWindowTest::clearKeepsNameAndCanBeUndone() {
  TFixture f;
  WriteFile(f.FsPath("prog.ccf"), "PROGRAM P;\n");
  QVERIFY(f.W().OpenPath(f.Path("prog.ccf")));
  f.W().RichEdit2->setPlainText("output");
  f.W().Clear1Click();
  QVERIFY(f.Editor().isEmpty());
  QVERIFY(f.Pane().isEmpty());
  QCOMPARE(f.W().FileName(), f.Path("prog.ccf"));
  // The trailing " *" in the caption marks unsaved changes, and it appears even though the name
  // was kept.
  QCOMPARE(f.W().windowTitle(), QStringLiteral("Concurro - ") + f.Path("prog.ccf") + " *");
  QVERIFY(f.Modified()); // the text is gone, so leaving asks
  // Undo brings the text back, so Clear is an ordinary edit on the undo stack rather than a reset.
  f.W().RichEdit1->undo();
  QCOMPARE(f.Editor(), QStringLiteral("PROGRAM P;"));
}

void TWindowTest::captionMarksChanges() {
  TFixture f;
  // Save with no name goes through the Save as dialog, which this answer accepts.
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("prog.ccf"), 1});
  // Typing into an unnamed document gives "Concurro *".
  QTest::keyClicks(f.W().RichEdit1, "PROGRAM P;");
  QCOMPARE(f.W().windowTitle(), QStringLiteral("Concurro *"));
  f.W().Save1Click();
  const QString saved = QStringLiteral("Concurro - ") + f.Path("prog.ccf");
  QCOMPARE(f.W().windowTitle(), saved);
  QTest::keyClick(f.W().RichEdit1, Qt::Key_X);
  QCOMPARE(f.W().windowTitle(), saved + " *");
  // Undoing back to the saved text takes the mark away again.
  f.W().Undo1->trigger();
  QCOMPARE(f.W().windowTitle(), saved);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

void TWindowTest::editCommands() {
  TFixture f;
  // Undo starts disabled and becomes enabled once something has been typed.
  QVERIFY(!f.W().Undo1->isEnabled());
  QTest::keyClicks(f.W().RichEdit1, "ab");
  QVERIFY(f.W().Undo1->isEnabled());
  f.W().Undo1->trigger();
  QCOMPARE(f.Editor(), QString());
  QVERIFY(f.W().Redo1->isEnabled());
  f.W().Redo1->trigger();
  QCOMPARE(f.Editor(), QStringLiteral("ab"));
  f.W().RichEdit1->setFocus();
  f.W().SelectAll1->trigger();
  QCOMPARE(f.W().RichEdit1->textCursor().selectedText(), QStringLiteral("ab"));

  // Find goes on from the cursor and wraps to the top; a text not there says so.
  f.Type("X := 1;\nY := X;\nZ := 3;");
  f.W().RichEdit1->moveCursor(QTextCursor::Start);
  // Four searches are queued: X three times, then W, which is not in the text.
  f.Dialogs->TextAnswers = {QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"),
                            QStringLiteral("W")};
  // Returns the 1-based line and the 1-based column where the found selection starts.
  const auto findAt = [&f] {
    f.W().Find1->trigger();
    const QTextCursor c = f.W().RichEdit1->textCursor();
    return QPair<int, int>(c.blockNumber() + 1, c.selectionStart() - c.block().position() + 1);
  };
  // From the start, X is found at (1,1). The next search starts after that selection and finds X
  // in "Y := X;" at column 6. The third wraps around to (1,1).
  QCOMPARE(findAt(), qMakePair(1, 1));
  QCOMPARE(findAt(), qMakePair(2, 6));
  QCOMPARE(findAt(), qMakePair(1, 1));
  // The second prompt offers the previous search text "X" as its initial value.
  QCOMPARE(f.Dialogs->TextQuestions.value(1), QStringLiteral("Find|Find:|X"));
  // A failed search leaves the cursor where the previous find put it and reports the text in
  // quotes.
  QCOMPARE(findAt(), qMakePair(1, 1));
  QCOMPARE(f.Dialogs->Errors, QStringList{"\"W\" was not found."});

  // Go to Line takes a number within the text.
  f.Dialogs->Errors.clear();
  // " 3 " is accepted once its spaces are trimmed. "4" exceeds the three lines and is refused with
  // an error. nullopt cancels without moving the cursor.
  f.Dialogs->TextAnswers = {QStringLiteral(" 3 "), QStringLiteral("4"), std::nullopt};
  f.W().GoToLine1->trigger();
  QCOMPARE(f.Dialogs->TextQuestions.last(), QStringLiteral("Go to Line|Line number (1-3):|1"));
  QCOMPARE(f.W().RichEdit1->textCursor().blockNumber(), 2);
  f.W().GoToLine1->trigger();
  QCOMPARE(f.Dialogs->Errors, QStringList{"There is no line 4."});
  f.W().GoToLine1->trigger(); // cancelled
  QCOMPARE(f.W().RichEdit1->textCursor().blockNumber(), 2);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
  // All five edit actions must also be reachable from the Edit1 menu.
  for (const char *name : {"Undo1", "Redo1", "SelectAll1", "Find1", "GoToLine1"})
    QVERIFY(
        f.W().findChild<QMenu *>("Edit1")->actions().contains(f.W().findChild<QAction *>(name)));
}

void TWindowTest::nextErrorAndCopyFromTheLowerPane() {
  TFixture f;
  f.Type("PROGRAM P;\nA ERROR\nB;\nC ERROR\nEND.");
  QVERIFY(f.Compile());
  QCOMPARE(f.W().NextError1->shortcut(), QKeySequence(Qt::Key_F8));
  f.W().RichEdit1->moveCursor(QTextCursor::Start);
  const auto next = [&f] {
    f.W().NextError1->trigger();
    return f.W().RichEdit1->textCursor().blockNumber() + 1;
  };
  QCOMPARE(next(), 2);
  QCOMPARE(next(), 4);
  // After the last marked line, Next Error starts again from the first.
  QCOMPARE(next(), 2); // round again from the top

  // Copy takes the lower pane's selection when that pane is in use.
  f.W().show();
  // The window must be shown and exposed so that focus decides which pane Copy uses.
  QVERIFY(QTest::qWaitForWindowExposed(&f.W()));
  // The clipboard is cleared first so that stale text cannot satisfy the comparison.
  QApplication::clipboard()->clear();
  f.W().RichEdit2->setFocus();
  QTextCursor c(f.W().RichEdit2->document());
  c.movePosition(QTextCursor::NextBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  f.W().RichEdit2->setTextCursor(c);
  QVERIFY(!c.selectedText().isEmpty());
  f.W().Copy1->trigger();
  QCOMPARE(QApplication::clipboard()->text(), c.selectedText());
  // ... and the editor's otherwise.
  f.W().RichEdit1->setFocus();
  f.W().RichEdit1->selectAll();
  f.W().Copy1->trigger();
  QCOMPARE(QApplication::clipboard()->text(), f.Editor());
}

void TWindowTest::charactersOutsideEightBitsAreRefused() {
  TFixture f;
  const QString program = QStringLiteral("PROGRAM P;\nBEGIN WRITELN('caf\u00E9 \u03C0') END.");
  f.Type(program);
  f.W().Compile1Click();
  // The refusal happens before any session starts, so the window does not count as having run.
  QVERIFY(!f.W().SessionRunning());
  QVERIFY(!f.W().HasRun());
  QCOMPARE(f.Dialogs->Errors,
           QStringList{QStringLiteral("Line 2, column 21: the character \"\u03C0\" (U+03C0) is not "
                                      "one of the 8-bit characters a program is written in. "
                                      "Replace it, then compile again.")});
  // The cursor stands on it and the text is as it was; an 8-bit character alone compiles.
  QCOMPARE(f.W().RichEdit1->textCursor().positionInBlock(), 20);
  QCOMPARE(f.Editor(), program);
  f.Dialogs->Errors.clear();
  f.Type(QStringLiteral("PROGRAM P;\nBEGIN WRITELN('caf\u00E9') END."));
  // With the π removed, the é alone compiles and reaches the console, which EXIT closes.
  QVERIFY(f.Compile({"EXIT"}));
  QVERIFY(f.W().HasRun());
  QVERIFY(f.Dialogs->Errors.isEmpty());
}

void TWindowTest::printing() {
  TFixture f;
  // With empty panes, Source and Output each refuse with their own message and print nothing.
  f.W().Source1Click();
  f.W().Output1Click();
  QCOMPARE(f.Dialogs->Errors,
           (QStringList{"Must edit a program first!", "Must run a program first!"}));
  QVERIFY(f.Dialogs->PrintJobs.isEmpty());

  f.Type("PROGRAM PRINTED;\nBEGIN\nEND.");
  // Text in the lower pane is enough for Output to print, even without a run.
  f.W().RichEdit2->setPlainText("No Errors");
  // Three print answers are queued: the toolbar's Print prints the source, Output prints the pane,
  // and the last Source is cancelled by the empty name.
  f.Dialogs->PrintFiles = {f.Path("source.pdf"), f.Path("output.pdf"), QString()};
  f.W().ToolButton5->trigger();
  f.W().Output1Click();
  f.W().Source1Click(); // cancelled
  QCOMPARE(f.Dialogs->PrintJobs, (QStringList{"File Contents", "File Output"}));
  for (const char *pdf : {"source.pdf", "output.pdf"}) {
    QFile file(f.Path(pdf));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each PDF must start with the PDF header and exceed 500 bytes, a rough check that something
    // was drawn.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 500);
  }
  // Exactly two PDFs exist, so the cancelled print wrote nothing.
  QCOMPARE(QDir(f.Dir.path()).entryList({"*.pdf"}).size(), 2);
  QCOMPARE(f.Dialogs->Errors.size(), 2);
}

void TWindowTest::saveOutputAs() {
  TFixture f;
  // With an empty pane, Save Output as opens no dialog.
  f.W().SaveOutput1Click(); // empty pane: nothing happens
  QVERIFY(f.Dialogs->SaveFilters.isEmpty());
  f.W().RichEdit2->setPlainText(" COMPILATION ERRORS\n\n KEY WORDS");
  // "result" gets .txt, "result2.txt" is kept, and "out.TXT" becomes "out.TXT.txt" because the
  // extension check is case-sensitive.
  const QStringList typed = {"result", "result2.txt", "out.TXT"};
  for (const QString &name : typed)
    f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path(name), 1});
  f.Dialogs->SaveAnswers.push_back(std::nullopt);
  // The loop runs one more time than there are names, so the last call takes the queued cancel.
  for (int i = 0; i <= typed.size(); ++i)
    f.W().SaveOutput1Click();
  QCOMPARE(f.Dialogs->SaveFilters.value(0), QStringList{"*.txt"});
  QStringList files = QDir(f.Dir.path()).entryList(QDir::Files);
  QCOMPARE(files, (QStringList{"out.TXT.txt", "result.txt", "result2.txt"}));
  // The saved output ends with a newline that the pane's text did not have.
  QCOMPARE(Read(f.Path("result.txt")), QStringLiteral(" COMPILATION ERRORS\n\n KEY WORDS\n"));
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

// ---- compile --------------------------------------------------------------------------------

void TWindowTest::compileEmptyEditor() {
  TFixture f;
  // A stale listing and old pane text are set up to show that the refusal below clears them.
  WriteFile(f.FsPath("errorwks.txt"), "stale");
  f.W().RichEdit2->setPlainText("old output");
  f.W().Compile1Click();
  QCOMPARE(f.Dialogs->Errors, QStringList{"You must edit a program first!"});
  QVERIFY(!f.W().SessionRunning());
  QVERIFY(!f.W().ConsoleWindow());
  QVERIFY(f.Pane().isEmpty());
  // Even a refused compile removes the old errorwks.txt and empties the pane.
  QVERIFY(!QFile::exists(f.Path("errorwks.txt")));
  QVERIFY(!f.W().HasRun());
}

void TWindowTest::compileWithErrors() {
  TFixture f;
  f.Type("PROGRAM P;\nVAR X: ERROR;\nBEGIN\n  X := ERROR\nEND.");
  // The cursor is put at the end first, so any later jump made by double-clicking is visible.
  f.W().RichEdit1->moveCursor(QTextCursor::End);
  QVERIFY(f.Compile());
  QVERIFY(f.Pane().startsWith("\n    2 VAR X: ERROR; \n ****    ^ 0\n\n    4   X := ERROR \n"));
  QVERIFY(f.Pane().contains(" COMPILATION ERRORS"));
  // ErrorLines holds 1-based editor lines, taken from the echoed numbers.
  QCOMPARE(f.W().RichEdit1->ErrorLines(), (QList<int>{2, 4}));
  QVERIFY(!f.W().ConsoleWindow());
  QVERIFY(!f.W().RichEdit1->isReadOnly());
  QVERIFY(f.W().Compile1->isEnabled());
  QVERIFY(f.Dialogs->Errors.isEmpty());

  // Double-clicking the echo of line 4, or its marker line, puts the editor's cursor on line 4
  // at the marked column (the mark stands under column 3); an empty line or the heading does
  // nothing.
  f.W().show();
  // paneLine is a 0-based pane block. The click lands two characters into that block, and the
  // editor cursor is returned as (position in block, 1-based line). The pane's blocks are blank,
  // echo 2, marker, blank, echo 4, marker, heading, blank, and so on.
  auto doubleClickLine = [&](int paneLine) {
    QPlainTextEdit *pane = f.W().RichEdit2;
    const QTextBlock block = pane->document()->findBlockByNumber(paneLine);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    const QPoint at = pane->cursorRect(cursor).center();
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, at);
    const QTextCursor editor = f.W().RichEdit1->textCursor();
    return QPoint(editor.positionInBlock(), editor.blockNumber() + 1);
  };
  QCOMPARE(doubleClickLine(4), QPoint(3, 4));
  QCOMPARE(doubleClickLine(1), QPoint(3, 2));
  // The cursor is moved away first, so the next result can only come from the marker line.
  f.W().RichEdit1->GoToLine(1);
  QCOMPARE(doubleClickLine(5), QPoint(3, 4)); // the marker line below the echo of line 4
  // Block 6 is the heading and block 7 is blank. Neither moves the cursor, so it stays where block
  // 5 put it.
  QCOMPARE(doubleClickLine(6), QPoint(3, 4));
  QCOMPARE(doubleClickLine(7), QPoint(3, 4));

  // After edits the listing still leads to the text it listed: two new lines above, and two
  // characters before the mark, move it to line 6, column 5.
  QTextCursor edit(f.W().RichEdit1->document());
  edit.insertText("{ one }\n{ two }\n");
  edit.setPosition(f.W().RichEdit1->document()->findBlockByNumber(5).position());
  edit.insertText("  ");
  QCOMPARE(doubleClickLine(4), QPoint(5, 6));
  QCOMPARE(f.W().RichEdit1->textCursor().block().text(), QStringLiteral("    X := ERROR"));
  QCOMPARE(doubleClickLine(1), QPoint(3, 4));

  // Editing and a new compile clear the marks.
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QVERIFY(f.Compile({"EXIT"}));
  QVERIFY(f.W().RichEdit1->ErrorLines().isEmpty());
  QCOMPARE(f.Pane(), QStringLiteral("No Errors"));
}

void TWindowTest::compileReachesConsoleAndExit() {
  TFixture f;
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  TConsoleWindow *console = f.W().ConsoleWindow();
  QVERIFY(console);
  // The console must be open and at its first prompt before its state is checked.
  QTRY_VERIFY_WITH_TIMEOUT(console->Transcript().endsWith("Ready\n*"), 20000);
  QVERIFY(console->isVisible());
  QCOMPARE(console->windowTitle(), QStringLiteral("CONCURRO DEBUGGER WINDOW"));
  // While the session runs, the text cannot change and Compile waits.
  QVERIFY(f.W().RichEdit1->isReadOnly());
  // While the session runs, every action that could change or replace the text, or start another
  // compile, is disabled.
  for (QAction *a : {f.W().Compile1, f.W().ToolButton11, f.W().New1, f.W().Open1, f.W().Clear1,
                     f.W().Cut1, f.W().Paste1})
    QVERIFY(!a->isEnabled());
  QVERIFY(!f.W().Stop1->isEnabled()); // at the prompt nothing runs to be stopped
  QVERIFY(f.W().HasRun());
  // The session received the editor's text as it stood, with no newline added.
  QCOMPARE(ReadFile(f.FsPath("tempwks.txt")), std::string("PROGRAM P;\nBEGIN\nEND."));

  QTest::keyClicks(console->Input, "HELLO");
  QTest::keyClick(console->Input, Qt::Key_Return);
  // The typed line is echoed after the prompt, then the session's answer and a new prompt follow.
  QTRY_VERIFY_WITH_TIMEOUT(console->Transcript().endsWith("*HELLO\nINVALID COMMAND\n*"), 20000);
  QTest::keyClicks(console->Input, "EXIT");
  QTest::keyClick(console->Input, Qt::Key_Return);
  // EXIT ends the session: the console goes away, the pane shows the result, and editing is
  // possible again.
  QVERIFY(finished.wait(10000));
  QCOMPARE(f.Pane(), QStringLiteral("No Errors"));
  QVERIFY(!f.W().ConsoleWindow());
  QVERIFY(!f.W().RichEdit1->isReadOnly());
  QVERIFY(f.W().Compile1->isEnabled());
  QVERIFY(!f.W().Stop1->isEnabled());
  QVERIFY(f.Dialogs->Errors.isEmpty());
}

void TWindowTest::compileFailure() {
  TFixture f;
  // ABORT makes the session write its listing and then throw.
  f.Type("PROGRAM P;\nBEGIN\nABORT");
  QVERIFY(f.Compile());
  // The failure is reported once in a box, and the pane shows the listing followed by the same
  // cause line.
  QCOMPARE(f.Dialogs->Errors,
           QStringList{"Possible causes: Misstyped value, Lack of Memory, Program incomplete"});
  QVERIFY(f.Pane().startsWith(" PROGRAM INCOMPLETE\n COMPILATION ERRORS"));
  QVERIFY(
      f.Pane().endsWith("\nPossible causes: Misstyped value, Lack of Memory, Program incomplete"));
  QVERIFY(!f.W().SessionRunning());
  QVERIFY(f.W().Compile1->isEnabled());

  // A session that fails before it wrote any work file leaves no listing to load: the failure
  // box, then the box of the failed load, and the pane stays empty instead of "No Errors".
  f.Dialogs->Errors.clear();
  // UNWRITABLE throws before any work file exists, so the listing load fails too. That gives two
  // boxes, the second naming errorwks.txt.
  f.Type("PROGRAM P;\nUNWRITABLE");
  QVERIFY(f.Compile());
  QCOMPARE(f.Dialogs->Errors.size(), 2);
  QCOMPARE(f.Dialogs->Errors.value(0),
           QStringLiteral("Possible causes: Misstyped value, Lack of Memory, Program incomplete"));
  QVERIFY(f.Dialogs->Errors.value(1).contains("errorwks.txt"));
  // No listing, and never "No Errors": the pane keeps the cause in view.
  QCOMPARE(f.Pane(),
           QStringLiteral("Possible causes: Misstyped value, Lack of Memory, Program incomplete"));
}

void TWindowTest::workFilesFollowTheFileFolder() {
  TFixture f;
  QDir(f.Dir.path()).mkdir("a");
  QDir(f.Dir.path()).mkdir("b");
  // The program is opened from folder a while the current directory is the temporary folder.
  WriteFile(f.FsPath("a") / "prog.ccf", "PROGRAM P;\nBEGIN\nEND.\n");
  QVERIFY(f.W().OpenPath(f.Path("a/prog.ccf")));
  // OUTFILE writes outwks.txt in the session's work folder, here folder a.
  QVERIFY(f.Compile({"OUTFILE", "EXIT"}));
  QVERIFY(QFile::exists(f.Path("a/tempwks.txt")));
  // The work files follow the program's folder, not the current directory.
  QVERIFY(!QFile::exists(f.Path("tempwks.txt")));
  // Saving elsewhere moves the current directory, but the View commands still show the files
  // that the session left.
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("b/copy"), 1});
  f.W().Saveas1Click();
  // Save as moves the current directory to b, but Results still reads the outwks.txt left in a.
  QCOMPARE(QDir::currentPath(), f.Path("b"));
  f.W().Results1Click();
  QCOMPARE(f.Pane(), QStringLiteral("RESULT 42"));
}

// The program's folder cannot be written: the work files go to the user's work folder, which
// the status line names, and the View commands read them there. INFILE's file stays in the
// program's folder. When the work folder cannot be made either, a box says so and nothing runs.
void TWindowTest::readOnlyProgramFolder() {
  TFixture f;
  // The scope points XDG_DATA_HOME at a new temporary folder and restores it, along with the
  // folder's permissions, when the test ends.
  const TUnwritableFolderScope unwritable(f.Dir.path());
  const QString &folder = unwritable.Folder;
  // Some systems have no folder that refuses new files, and the test then has nothing to check.
  if (folder.isEmpty()) QSKIP("no folder here refuses new files");
  const QTemporaryDir &data = unwritable.Data;

  const QString work = UserWorkFolder(folder);
  // The work folder for an unwritable program folder lies under the user's data folder.
  QVERIFY2(work.startsWith(data.path() + "/"), qPrintable(work));
  // A trailing slash names the same folder, so it must map to the same work folder, while a
  // different folder gets a different one.
  QCOMPARE(UserWorkFolder(folder + "/"), work); // the same folder, the same work folder
  QVERIFY(UserWorkFolder(f.Dir.path()) != work);

  // Unnamed text compiles in the current directory, which is now the unwritable folder.
  QDir::setCurrent(folder);
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QVERIFY(f.Compile({"OUTFILE", "EXIT"}));
  QVERIFY(f.Dialogs->Errors.isEmpty());
  QCOMPARE(f.W().WorkFolder(), work);
  QCOMPARE(Read(QDir(work).filePath("tempwks.txt")), QStringLiteral("PROGRAM P;\nBEGIN\nEND."));
  QCOMPARE(f.Pane(), QStringLiteral("No Errors"));
  QVERIFY(!f.W().WorkFolderLabel->isHidden());
  QVERIFY2(f.W().WorkFolderLabel->text().contains(work), qPrintable(f.W().WorkFolderLabel->text()));
  // INFILE's folder stays the program's own folder, even though the work files moved.
  QCOMPARE(QString::fromStdString(f.InputFolder.string()), folder);
  // Nothing was written into the unwritable folder.
  QVERIFY(!QFile::exists(QDir(folder).filePath("tempwks.txt")));
  f.W().Results1Click();
  QCOMPARE(f.Pane(), QStringLiteral("RESULT 42"));

  // A folder that can be written keeps the work files, as before.
  QDir::setCurrent(f.Dir.path());
  // In a writable folder, the work folder is that folder, the label hides, and no separate input
  // folder is passed.
  QVERIFY(f.Compile({"EXIT"}));
  QCOMPARE(f.W().WorkFolder(), f.Dir.path());
  QVERIFY(f.W().WorkFolderLabel->isHidden());
  QVERIFY(f.InputFolder.empty());

  // Nowhere to write: the box says why, no session starts and the text stays.
  QDir::setCurrent(folder);
  // With the data folder placed inside the unwritable folder, no work folder can be made either.
  // The scope's destructor restores the variable afterwards.
  qputenv("XDG_DATA_HOME", QDir(folder).filePath("data").toUtf8());
  f.Type("PROGRAM Q;\nBEGIN\nEND.");
  // Compile returns at once because no session starts.
  QVERIFY(f.Compile());
  QVERIFY(!f.W().SessionRunning());
  QCOMPARE(f.Dialogs->Errors.size(), 1);
  QVERIFY2(f.Dialogs->Errors[0].startsWith("The program's folder " + folder + " cannot be written"),
           qPrintable(f.Dialogs->Errors[0]));
  QCOMPARE(f.Editor(), QStringLiteral("PROGRAM Q;\nBEGIN\nEND."));
  QVERIFY(f.Modified());
}

void TWindowTest::closingTheConsoleOrTheWindowEndsTheSession() {
  TFixture f;
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  // Closing the console asks first; No keeps it and the session.
  f.Dialogs->Confirmations.push_back(false);
  f.W().ConsoleWindow()->close();
  QCOMPARE(f.Dialogs->Confirms,
           QStringList{"The session is still running. Closing the debugger window ends it. "
                       "Close it?"});
  QVERIFY(f.W().ConsoleWindow()->isVisible());
  QVERIFY(f.W().SessionRunning());
  f.Dialogs->Confirmations.push_back(true);
  // A Yes closes the console, and the session ends through the end of its input.
  f.W().ConsoleWindow()->close(); // the end of input acts as EXIT
  QVERIFY(finished.wait(10000));
  QCOMPARE(f.Pane(), QStringLiteral("No Errors"));

  // Closing the main window during a session ends the session first, then the window.
  f.W().show();
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  // The typed text is modified, so closing first asks to save. No lets the close go on, but the
  // window stays visible until the session has finished.
  f.Dialogs->Answers.push_back(TAnswer::No);
  f.W().close();
  QVERIFY(f.W().isVisible());
  QVERIFY(finished.wait(10000));
  QTRY_VERIFY_WITH_TIMEOUT(!f.W().isVisible(), 20000);
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

// Stop, the Stop button and the busy indicators of both windows are there only while the
// session works: not at the prompt. Each of the three ways of stopping interrupts the program.
void TWindowTest::stopInterruptsTheProgram() {
  TFixture f;
  // Stop with no session must not call the interrupt hook.
  f.W().Stop1Click(); // no session: nothing to stop
  QCOMPARE(f.Interrupts.load(), 0);
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  TConsoleWindow *console = f.W().ConsoleWindow();
  // Returns -1 if the main window's and the console's busy indicators, Stop actions and busy
  // states disagree, otherwise 1 for busy and 0 for idle.
  auto busy = [&] {
    const bool shown = !f.W().BusyIndicator->isHidden();
    if (shown != !console->BusyIndicator->isHidden() || shown != f.W().Stop1->isEnabled() ||
        shown != console->StopButton->isEnabled() || shown != console->Busy())
      return -1; // the two windows disagree
    return int(shown);
  };
  QCOMPARE(busy(), 0);
  f.W().Stop1Click();
  // At the prompt, Stop does nothing and the count stays 0.
  QCOMPARE(f.Interrupts.load(), 0);
  // The three stops are the menu action, the console's Stop button, and Ctrl+C in the console's
  // input line.
  const std::function<void()> stops[] = {
      [&] { f.W().Stop1->trigger(); }, [&] { console->StopButton->click(); },
      [&] { QTest::keyClick(console->Input, Qt::Key_C, Qt::ControlModifier); }};
  for (const auto &stop : stops) {
    QTest::keyClicks(console->Input, "WORK");
    QTest::keyClick(console->Input, Qt::Key_Return);
    // WORK must make both windows show busy before the stop is sent.
    QTRY_COMPARE_WITH_TIMEOUT(busy(), 1, 20000);
    stop();
    QTRY_VERIFY_WITH_TIMEOUT(console->Transcript().endsWith("*WORK\nBreak At 1\n*"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(busy(), 0, 20000);
  }
  // Each of the three stops reached the hook exactly once.
  QCOMPARE(f.Interrupts.load(), 3);
  QTest::keyClicks(console->Input, "EXIT");
  QTest::keyClick(console->Input, Qt::Key_Return);
  QVERIFY(finished.wait(10000));
  QVERIFY(f.W().BusyIndicator->isHidden());
  QVERIFY(!f.W().Stop1->isEnabled());
}

// Lines typed while the program runs are echoed when the session takes them: after what the
// program wrote before, and in the order typed.
void TWindowTest::typedAheadLinesEchoWhenTaken() {
  TFixture f;
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  TConsoleWindow *console = f.W().ConsoleWindow();
  // FIRST and SECOND are typed while WORK keeps the session busy, so the console stays busy after
  // each one.
  for (const char *line : {"WORK", "FIRST", "SECOND"}) {
    QTest::keyClicks(console->Input, line);
    QTest::keyClick(console->Input, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(console->Busy(), 20000);
  }
  // Lines not yet taken are not echoed: the transcript ends with the WORK line.
  QVERIFY2(console->Transcript().endsWith("Ready\n*WORK\n"), qPrintable(console->Transcript()));
  f.W().Stop1->trigger();
  // After the break, each waiting line is echoed when the session takes it at its prompt, in the
  // order typed, each followed by its answer.
  QTRY_VERIFY_WITH_TIMEOUT(console->Transcript().endsWith("*WORK\nBreak At 1\n*FIRST\nINVALID "
                                                          "COMMAND\n*SECOND\nINVALID COMMAND\n*"),
                           20000);
  QTRY_VERIFY_WITH_TIMEOUT(!console->Busy(), 20000);
  QTest::keyClicks(console->Input, "EXIT");
  QTest::keyClick(console->Input, Qt::Key_Return);
  QVERIFY(finished.wait(10000));
}

// The console belongs to the main window, opens beside the editor inside the screen's free
// area with its input line in view (also at QT_SCALE_FACTOR=2 on a 1280x900 screen, the
// gui_window_scaled test), and Show Console brings it back.
void TWindowTest::consoleOwnedPlacedAndShownAgain() {
  TFixture f;
  // The screen's available area, without taskbars, is the region the console must stay inside.
  const QRect screen = f.W().screen()->availableGeometry();
  // CONCURRO_TEST_SCREEN, when set, is the free area this run must have (640x450 for a
  // 1280x900 screen at scale 2), so that a configuration that did not take is noticed.
  if (const QByteArray expected = qgetenv("CONCURRO_TEST_SCREEN"); !expected.isEmpty())
    QCOMPARE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
             QString::fromLatin1(expected));
  f.W().showMaximized();
  // Show Console is enabled only while a console exists.
  QVERIFY(!f.W().ShowConsole1->isEnabled());
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  TConsoleWindow *console = f.W().ConsoleWindow();
  // The console is a child of the main window but still a top-level window of its own.
  QCOMPARE(console->parentWidget(), f.Window.get());
  QVERIFY(console->isWindow());
  QVERIFY(f.W().ShowConsole1->isEnabled());
  // The console counts as in view when it is visible and not minimized, its frame and input line
  // lie inside the available area, and the input is at least as tall as its size hint.
  auto inView = [&] {
    const QRect input(console->Input->mapToGlobal(QPoint(0, 0)), console->Input->size());
    return console->isVisible() && !console->isMinimized() &&
           screen.contains(console->frameGeometry()) && screen.contains(input) &&
           console->Input->isVisible() && input.height() >= console->Input->sizeHint().height();
  };
  QTRY_VERIFY_WITH_TIMEOUT(inView(), 5000);

  console->showMinimized();
  QTRY_VERIFY_WITH_TIMEOUT(console->isMinimized(), 5000);
  // Show Console restores a minimized console into view.
  f.W().ShowConsole1->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(inView(), 5000);
  // Moved off the screen, it is placed again.
  console->move(screen.right() + 500, screen.bottom() + 500);
  f.W().ShowConsole1->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(inView(), 5000);

  QTest::keyClicks(console->Input, "EXIT");
  QTest::keyClick(console->Input, Qt::Key_Return);
  QVERIFY(finished.wait(10000));
  QVERIFY(!f.W().ShowConsole1->isEnabled());
  // With no console, the action is disabled and triggering it must do nothing.
  f.W().ShowConsole1->trigger(); // no console: nothing happens
}

void TWindowTest::consolePlacement_data() {
  QTest::addColumn<QSize>("wanted");
  QTest::addColumn<QRect>("editor");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QMargins>("frame");
  QTest::addColumn<QRect>("placed");
  const QSize wanted(760, 500);
  // The console goes right of the editor at the editor's top: x = 0 + 1000, y = 50.
  QTest::newRow("room on the right") << wanted << QRect(0, 50, 1000, 800) << QRect(0, 0, 1920, 1080)
                                     << QMargins() << QRect(1000, 50, 760, 500);
  // The result is the inner geometry: x = 1000 + 4 for the left frame, and y = 50 + 30 for the
  // title bar.
  QTest::newRow("with a frame") << wanted << QRect(0, 50, 1000, 800) << QRect(0, 0, 1920, 1040)
                                << QMargins(4, 30, 4, 4) << QRect(1004, 80, 760, 500);
  // 1000 + 760 would pass 1280, so the console is pushed left to 1280 - 760 = 520, over the
  // editor's right part.
  QTest::newRow("no room: over the editor's right part")
      << wanted << QRect(0, 60, 1280, 700) << QRect(0, 0, 1280, 900) << QMargins()
      << QRect(520, 60, 760, 500);
  // 600 + 500 would pass 900, so the console is moved up to 900 - 500 = 400.
  QTest::newRow("low on the screen: moved up")
      << wanted << QRect(0, 600, 1280, 280) << QRect(0, 0, 1280, 900) << QMargins()
      << QRect(520, 400, 760, 500);
  // The console shrinks to the screen minus its frame: 640 - 4 = 636 wide and 450 - 22 = 428 high,
  // placed at (2, 20).
  QTest::newRow("screen smaller than the console")
      << wanted << QRect(0, 30, 640, 380) << QRect(0, 0, 640, 450) << QMargins(2, 20, 2, 2)
      << QRect(2, 20, 636, 428);
  // Positions are taken on the screen holding the editor: 1930 + 900 = 2830, and the console's
  // right edge at 3590 still fits.
  QTest::newRow("second screen") << wanted << QRect(1930, 40, 900, 600)
                                 << QRect(1920, 0, 1920, 1080) << QMargins()
                                 << QRect(2830, 40, 760, 500);
}

void TWindowTest::consolePlacement() {
  QFETCH(QSize, wanted);
  QFETCH(QRect, editor);
  QFETCH(QRect, available);
  QFETCH(QMargins, frame);
  QFETCH(QRect, placed);
  // ConsolePlacement is checked as a pure function of sizes and rectangles, with no window
  // involved.
  QCOMPARE(ConsolePlacement(wanted, editor, available, frame), placed);
}

// The whole transcript goes to the clipboard or, byte for byte, to a file: during the session
// from the console's buttons, and after it from File > Save Console as.
void TWindowTest::consoleTranscriptCopiedAndSaved() {
  TFixture f;
  // Before any session there is no transcript, and Save Console as opens no dialog.
  f.W().SaveConsole1Click(); // nothing to save yet: no dialog
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
  f.Type("PROGRAM P;\nBEGIN\nEND.");
  QSignalSpy finished(f.Window.get(), &TForm1::SessionFinished);
  f.W().Compile1Click();
  QVERIFY(f.AtPrompt());
  TConsoleWindow *console = f.W().ConsoleWindow();
  // é is typed into the console to see how non-ASCII text is copied and saved.
  console->Input->setText(QStringLiteral("caf\u00e9"));
  QTest::keyClick(console->Input, Qt::Key_Return);
  const QString during = QStringLiteral("Ready\n*caf\u00e9\nINVALID COMMAND\n*");
  QTRY_COMPARE_WITH_TIMEOUT(console->Transcript(), during, 20000);
  console->CopyAllButton->click();
  // The clipboard gets the transcript as shown, with é as one character.
  QCOMPARE(QGuiApplication::clipboard()->text(), during);
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("during"), 1});
  console->SaveButton->click();
  QCOMPARE(f.Dialogs->SaveFilters.last(), QStringList{"*.txt"});
  // The saved file holds é as the single byte 0xE9. The name "during" was given .txt.
  QCOMPARE(ReadFile(f.FsPath("during.txt")), std::string("Ready\n*caf\xe9\nINVALID COMMAND\n*"));

  QTest::keyClicks(console->Input, "EXIT");
  QTest::keyClick(console->Input, Qt::Key_Return);
  QVERIFY(finished.wait(10000));
  // Once the session is over, the main window keeps the whole transcript, including the EXIT echo
  // and the final line.
  QCOMPARE(f.W().ConsoleTranscript(), during + "EXIT\nTERMINATE CONCURRO INTERPRETER\n");
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("after.txt"), 1});
  f.W().SaveConsole1->trigger();
  QCOMPARE(ReadFile(f.FsPath("after.txt")),
           std::string("Ready\n*caf\xe9\nINVALID COMMAND\n*EXIT\nTERMINATE CONCURRO "
                       "INTERPRETER\n"));
  // A file that cannot be written: the box names it, and nothing else changes.
  f.Dialogs->SaveAnswers.push_back(TFileChoice{f.Path("missing/after.txt"), 1});
  // Saving into a folder that does not exist gives one error box naming the file.
  f.W().SaveConsole1->trigger();
  QCOMPARE(f.Dialogs->Errors.size(), 1);
  QVERIFY(f.Dialogs->Errors[0].contains("missing/after.txt"));
  QVERIFY(f.Dialogs->Unexpected.isEmpty());
}

// ---- console ------------------------------------------------------------------------------

void TWindowTest::consoleHistory() {
  TConsoleInput input;
  QStringList entered;
  connect(&input, &TConsoleInput::LineEntered, [&](const QString &line) { entered << line; });
  // Five lines are entered in order, including a repeated RUN and an empty line.
  for (const char *line : {"BREAK 5", "RUN", "RUN", "", "STATUS"}) {
    QTest::keyClicks(&input, line);
    QTest::keyClick(&input, Qt::Key_Return);
  }
  QCOMPARE(entered, (QStringList{"BREAK 5", "RUN", "RUN", "", "STATUS"}));
  // Repeats and empty lines are kept once and not at all.
  QCOMPARE(input.History(), (QStringList{"BREAK 5", "RUN", "STATUS"}));
  // The half-typed "WRI" is kept as a draft while history is browsed.
  QTest::keyClicks(&input, "WRI");
  const struct {
    Qt::Key Key;
    const char *Shown;
  } steps[] = {{Qt::Key_Up, "STATUS"},  {Qt::Key_Up, "RUN"},   {Qt::Key_Up, "BREAK 5"},
               {Qt::Key_Up, "BREAK 5"}, {Qt::Key_Down, "RUN"}, {Qt::Key_Down, "STATUS"},
               {Qt::Key_Down, "WRI"},   {Qt::Key_Down, "WRI"}};
  for (const auto &step : steps) {
    QTest::keyClick(&input, step.Key);
    QCOMPARE(input.text(), QString::fromLatin1(step.Shown));
  }
  // A recalled line can be edited before it is entered.
  QTest::keyClick(&input, Qt::Key_Up);
  QTest::keyClick(&input, Qt::Key_Backspace);
  QTest::keyClicks(&input, "S 1");
  QTest::keyClick(&input, Qt::Key_Return);
  QCOMPARE(entered.last(), QStringLiteral("STATUS 1"));
}

void TWindowTest::consoleBridgeKeepsOrderAcrossThreads() {
  TConsoleBridge bridge;
  TConsoleWindow window(bridge);
  std::string expected, echoed;
  // i % 7 is 0 for 0, 7, 14, …, so those numbers end a line and every other number is followed by
  // a space.
  for (int i = 0; i < 3000; ++i)
    expected += std::to_string(i) + (i % 7 ? " " : "\n");
  // atEnd starts true, so seeing it false proves the second ReadLine returned false.
  bool gotLine = false, atEnd = true;
  // All 3000 writes come from a thread other than the GUI thread, and the transcript must show
  // them in exactly the order written.
  std::unique_ptr<QThread> session(QThread::create([&] {
    for (int i = 0; i < 3000; ++i)
      bridge.Write(std::to_string(i) + (i % 7 ? " " : "\n"));
    bridge.SetTitle("TITLE");
    // The first ReadLine gets the typed line. The second returns false once CloseInput has ended
    // the input.
    gotLine = bridge.ReadLine(echoed);
    atEnd = bridge.ReadLine(echoed);
  }));
  session->start();
  QTRY_COMPARE_WITH_TIMEOUT(window.Transcript().toStdString(), expected, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("TITLE"), 20000);
  window.Input->setText(QStringLiteral("caf\u00e9 42"));
  QTest::keyClick(window.Input, Qt::Key_Return);
  bridge.CloseInput();
  QVERIFY(session->wait(10000));
  QVERIFY(gotLine);
  QVERIFY(!atEnd);
  // The bridge hands the session one byte per character, so é arrives as 0xE9.
  QCOMPARE(echoed, std::string("caf\xe9 42")); // one byte per character
  // The echo comes once the session has taken the line.
  QTRY_VERIFY_WITH_TIMEOUT(window.Transcript().endsWith(QStringLiteral("caf\u00e9 42\n")), 20000);
}

// ---- editor and listing -------------------------------------------------------------------

void TWindowTest::echoedSourceLine_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("next");
  QTest::addColumn<int>("source"); // 0: not an echo
  // An echo is a line number right-aligned in five columns and a space, directly followed by a
  // line starting " ****".
  QTest::newRow("line 7") << "    7 X := ;"
                          << " ****     ^58" << 7;
  QTest::newRow("five digits") << "12345 END"
                               << " ****  ^ 6" << 12345;
  QTest::newRow("empty source line") << "    3 "
                                     << " ****^ 2" << 3;
  // Without a marker line after it, even a well-formed echo does not count.
  QTest::newRow("no marker line after") << "    7 X := ;"
                                        << "" << 0;
  QTest::newRow("marker line itself") << " ****     ^58"
                                      << "" << 0;
  // The number fills only three columns, so the line is not an echo.
  QTest::newRow("number not in five columns") << "  7 X"
                                              << " ****" << 0;
  QTest::newRow("key word line") << "58   FACTOR    "
                                 << " ****" << 0;
}

void TWindowTest::echoedSourceLine() {
  QFETCH(QString, line);
  QFETCH(QString, next);
  QFETCH(int, source);
  // value_or(0) turns "not an echo" into 0 to match the data column.
  QCOMPARE(EchoedSourceLine(line, next).value_or(0), source);
}

void TWindowTest::listingPosition_data() {
  QTest::addColumn<QString>("previous");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("next");
  QTest::addColumn<int>("column"); // where the double-click is, in the listing's columns
  QTest::addColumn<int>("source"); // 0: not an echo or a marker line
  QTest::addColumn<int>("sourceColumn");
  // The caret at index 14 of the marks lies under source column 14 - 6 = 8, because the echo's
  // prefix "   12 " is six characters wide. The one at 24 gives 18.
  const QString echo = "   12 X := Y +; Z := ;  ", marks = " ****         ^58       ^ 6";
  // Marks at columns 14 and 24 of the listing, 8 and 18 of the source line.
  QTest::newRow("echo, near the first mark") << "" << echo << marks << 10 << 12 << 8;
  QTest::newRow("echo, near the second mark") << "" << echo << marks << 22 << 12 << 18;
  // Column 19 is 5 from both marks, and a tie picks the first.
  QTest::newRow("echo, as near to both: the first") << "" << echo << marks << 19 << 12 << 8;
  // On the marker line, the echo above gives the line, and column 25 is nearest the mark at 24.
  QTest::newRow("marker line") << echo << marks << " COMPILATION ERRORS" << 25 << 12 << 18;
  // The caret sits just left of the source text and still gives source column 0.
  QTest::newRow("mark at the first column") << ""
                                            << "    3 X"
                                            << " ****^ 2" << 0 << 3 << 0;
  // An empty line and the heading lead nowhere, even when an echo is next to them.
  QTest::newRow("empty line above an echo") << ""
                                            << "" << echo << 3 << 0 << 0;
  QTest::newRow("heading") << marks << " COMPILATION ERRORS"
                           << "" << 3 << 0 << 0;
}

void TWindowTest::listingPosition() {
  QFETCH(QString, previous);
  QFETCH(QString, line);
  QFETCH(QString, next);
  QFETCH(int, column);
  QFETCH(int, source);
  QFETCH(int, sourceColumn);
  // ListingPosition sees only the clicked line and its two neighbours.
  const std::optional<TSourcePosition> position = ListingPosition(previous, line, next, column);
  QCOMPARE(position.has_value(), source != 0);
  if (!position) return;
  QCOMPARE(position->Line, source);
  QCOMPARE(position->Column, sourceColumn);
  // The listing as a whole gives the same marks.
  const QList<TListedError> errors = ListedErrors("\n" + previous + "\n" + line + "\n" + next);
  QCOMPARE(errors.size(), 1);
  QCOMPARE(errors[0].Line, source);
  QVERIFY(errors[0].Columns.contains(sourceColumn));
}

void TWindowTest::errorMarksFollowEdits() {
  TCodeEditor editor;
  editor.setPlainText("A\nB\nC");
  editor.SetErrorLines({0, 2, 3, 4, 99});
  QCOMPARE(editor.ErrorLines(), (QList<int>{2, 3}));
  QTextCursor top(editor.document());
  top.insertText("NEW\n");
  // A line inserted at the top shifts both marks down by one.
  QCOMPARE(editor.ErrorLines(), (QList<int>{3, 4}));
  editor.ClearErrorLines();
  QVERIFY(editor.ErrorLines().isEmpty());

  // A listed place follows edits, Enter at the start of its line included; another column of a
  // listed line is taken on that line as it stands now, and a line not listed as numbered, with
  // the column kept inside the line.
  editor.setPlainText("A\nBCDEF\nC");
  editor.SetListedErrors({{2, {3}}});
  QCOMPARE(editor.ErrorLines(), QList<int>{2});
  QTextCursor(editor.document()).insertText("\n");
  QTextCursor(editor.document()->findBlockByNumber(2)).insertText("\n");
  auto at = [&] {
    return QPoint(editor.textCursor().positionInBlock(), editor.textCursor().blockNumber() + 1);
  };
  editor.GoToListed(2, 3);
  // The listed place followed both edits, including the Enter at the start of its own line.
  QCOMPARE(at(), QPoint(3, 4));
  editor.GoToListed(2, 1);
  QCOMPARE(at(), QPoint(1, 4));
  editor.GoToListed(5, 9);
  QCOMPARE(at(), QPoint(1, 5));
  editor.GoToListed(9, 0); // no such line: the cursor stays
  QCOMPARE(at(), QPoint(1, 5));
  editor.ClearErrorLines(); // forgets the listed places too
  editor.GoToListed(2, 3);
  QCOMPARE(at(), QPoint(1, 2));
  // The gutter grows with the number of lines.
  const int narrow = editor.GutterWidth();
  // With 12000 lines, the line numbers need more digits, so the gutter widens.
  editor.setPlainText(QString("X\n").repeated(12000));
  QVERIFY(editor.GutterWidth() > narrow);
}

void TWindowTest::highlighting_data() {
  // Most rows are one line. Comment rows use two lines to test highlighting that continues across
  // a line.
  QTest::addColumn<QString>("text");  // two lines at most
  QTest::addColumn<QString>("piece"); // first occurrence is checked
  QTest::addColumn<QString>("kind");
  QTest::newRow("keyword") << "PROGRAM Sieve;"
                           << "PROGRAM"
                           << "keyword";
  // Keywords are matched regardless of case.
  QTest::newRow("keyword in lower case") << "forall i := 1 to 8 do"
                                         << "forall"
                                         << "keyword";
  QTest::newRow("identifier") << "forall i := 1 to 8 do"
                              << "i"
                              << "plain";
  QTest::newRow("standard function") << "x := %self"
                                     << "%self"
                                     << "standard";
  QTest::newRow("topology") << "ARCHITECTURE HYPERCUBE(3);"
                            << "HYPERCUBE"
                            << "standard";
  // Keywords match only whole words, so BEGIN inside BEGINNER is plain.
  QTest::newRow("keyword inside a longer word") << "BEGINNER := 1"
                                                << "BEGIN"
                                                << "plain";
  QTest::newRow("range is two integers") << "ARRAY [1..10] OF"
                                         << "1"
                                         << "number";
  QTest::newRow("range dots are no number") << "ARRAY [1..10] OF"
                                            << ".."
                                            << "plain";
  QTest::newRow("real with exponent") << "x := 1.5E-3;"
                                      << "1.5E-3"
                                      << "number";
  QTest::newRow("real without integer part") << "x := .5;"
                                             << ".5"
                                             << "number";
  QTest::newRow("string with doubled quote") << "WRITE('IT''S', x)"
                                             << "'IT''S'"
                                             << "string";
  QTest::newRow("keyword after string") << "WRITE('IT''S') END"
                                        << "END"
                                        << "keyword";
  QTest::newRow("comment") << "(* BEGIN *) END"
                           << "(* BEGIN *)"
                           << "comment";
  QTest::newRow("after comment") << "(* BEGIN *) END"
                                 << "END"
                                 << "keyword";
  // The comment opened on the first line still colours the second line up to "*)".
  QTest::newRow("comment over two lines") << "(* one\nBEGIN *) END"
                                          << "BEGIN *)"
                                          << "comment";
  QTest::newRow("after comment over two lines") << "(* one\nBEGIN *) END"
                                                << "END"
                                                << "keyword";
  // "(*" inside a string does not open a comment, so BEGIN after the string is a keyword.
  QTest::newRow("no comment in a string") << "'(*' BEGIN"
                                          << "BEGIN"
                                          << "keyword";
}

void TWindowTest::highlighting() {
  QFETCH(QString, text);
  QFETCH(QString, piece);
  QFETCH(QString, kind);
  QTextDocument document;
  TConcurroHighlighter highlighter(&document);
  document.setPlainText(text);
  // The colouring is forced now so the block's formats can be read at once.
  highlighter.rehighlight(); // the first colouring is otherwise left to the event loop
  // The first occurrence is checked: for the range rows, "1" is found inside "[1..10]".
  const int at = static_cast<int>(text.indexOf(piece));
  QVERIFY(at >= 0);
  const QTextBlock block = document.findBlock(at);
  // start is the piece's offset inside its own block, matching the block-local ranges of the
  // layout.
  const int start = at - block.position();
  const QMap<QString, QTextCharFormat> formats = {
      {"keyword", highlighter.KeywordFormat}, {"standard", highlighter.StandardFormat},
      {"comment", highlighter.CommentFormat}, {"string", highlighter.StringFormat},
      {"number", highlighter.NumberFormat},   {"plain", QTextCharFormat()}};
  // The piece is covered by exactly one range of the expected format, and not by more.
  QTextCharFormat found;
  // A plain piece needs no range, so it passes unless some range covers its start with a different
  // colour.
  bool whole = kind == "plain";
  for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
    if (range.start <= start && start < range.start + range.length) {
      found = range.format;
      // A comment range may extend past the piece, for example when the comment continues. Every
      // other kind must cover the piece exactly.
      whole = range.start <= start && range.start + range.length >= start + piece.size() &&
              (kind == "comment" || (range.start == start && range.length == piece.size()));
    }
  }
  // Only the foreground colour is compared, against an empty format for plain text.
  QCOMPARE(found.foreground(), formats[kind].foreground());
  QVERIFY(whole);
}

void TWindowTest::textFiles_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("saved");
  // Loading drops one final line end and removes CRs. Saving writes LF line ends and always ends
  // with one newline.
  QTest::newRow("LF") << QByteArray("A\nB\n") << "A\nB" << QByteArray("A\nB\n");
  QTest::newRow("CRLF") << QByteArray("A\r\nB\r\n") << "A\nB" << QByteArray("A\nB\n");
  QTest::newRow("no final line end") << QByteArray("A\nB") << "A\nB" << QByteArray("A\nB\n");
  // Only the last line end is dropped, so the empty lines before it survive.
  QTest::newRow("empty lines kept") << QByteArray("A\n\n\n") << "A\n\n" << QByteArray("A\n\n\n");
  // An empty file loads as empty text and saves back empty, with no newline added.
  QTest::newRow("empty file") << QByteArray() << "" << QByteArray();
  QTest::newRow("UTF-8") << QByteArray("'\xc3\xa9'\n") << "'\u00e9'" << QByteArray("'\xc3\xa9'\n");
  // A lone Latin-1 byte loads as é and is saved back as UTF-8.
  QTest::newRow("Latin-1 byte") << QByteArray("'\xe9'\n") << "'\u00e9'"
                                << QByteArray("'\xc3\xa9'\n");
}

void TWindowTest::textFiles() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  QFETCH(QByteArray, saved);
  QTemporaryDir dir;
  const QString path = dir.filePath("prog.ccf");
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  QString loaded, error;
  QVERIFY(ReadTextFile(path, loaded, error));
  QCOMPARE(loaded, text);
  QVERIFY(WriteTextFile(path, loaded, error));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), saved);
  // ToSessionText writes é as the byte 0xE9 and turns €, which has no 8-bit form here, into "?".
  QCOMPARE(ToSessionText(QStringLiteral("'\u00e9\u20ac'")), std::string("'\xe9?'"));
}

// ---- help and about -----------------------------------------------------------------------

void TWindowTest::helpContents() {
  TFixture f;
  f.W().Contents1->trigger();
  THelpWindow *help = f.W().HelpWindow();
  QVERIFY(help && help->isVisible());
  // Contents opens the help at index.md.
  QCOMPARE(help->Browser->source(), HelpTopicUrl("index.md"));
  QVERIFY(help->Browser->toPlainText().contains("Concurro"));
  // Every topic opens and each of its links to another topic leads to an existing one.
  static const QRegularExpression link(QStringLiteral("\\]\\(([^)#]+\\.md)(#[^)]*)?\\)"));
  const QStringList topics = QDir(":/help").entryList({"*.md"});
  // At least four topics must exist, so an empty help folder cannot pass the loop.
  QVERIFY(topics.size() >= 4);
  for (const QString &topic : topics) {
    help->ShowTopic(topic);
    QVERIFY2(!help->Browser->toPlainText().trimmed().isEmpty(), qPrintable(topic));
    const QString source = Read(":/help/" + topic);
    for (const QRegularExpressionMatch &m : link.globalMatch(source)) {
      // cleanPath resolves "./" and "../" so the existence check looks at the real resource.
      const QString target = QDir::cleanPath(":/help/" + m.captured(1));
      QVERIFY2(QFile::exists(target), qPrintable(topic + " -> " + m.captured(1)));
    }
  }
  // The help covers the debugger's commands.
  const QString all = [&] {
    QString text;
    for (const QString &topic : topics)
      text += Read(":/help/" + topic);
    return text;
  }();
  // Each command must appear somewhere in the help topics taken together.
  for (const char *command : {"RUN", "CONT", "STEP", "BREAK", "TRACE", "WRITE", "PROFILE",
                              "UTILIZATION", "OUTFILE", "GRFILE", "INFILE", "CONGESTION"})
    QVERIFY2(all.contains(command), command);
}

void TWindowTest::aboutBox() {
  TFixture f;
  QStringList texts;
  bool accepted = false;
  // The handler runs in place of a modal exec. It inspects the box and closes it with OK.
  f.Dialogs->OnModal = [&](QDialog &dialog) {
    auto *box = qobject_cast<TAboutBox *>(&dialog);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("About"));
    // Its labels fit the dialog's own size once it is laid out.
    box->show();
    QCoreApplication::processEvents();
    // Once laid out, the box must keep its fixed size of 298 by 209.
    QCOMPARE(box->size(), QSize(298, 209));
    for (QLabel *label : {box->ProductName, box->Version, box->Copyright, box->Comments})
      texts << label->text();
    QVERIFY(!box->ProgramIcon->pixmap().isNull());
    QVERIFY(box->OKButton->isDefault());
    connect(box, &QDialog::accepted, [&] { accepted = true; });
    box->OKButton->click();
  };
  f.W().About1Click();
  QCOMPARE(texts.size(), 4);
  for (const QString &text : texts)
    QVERIFY(!text.isEmpty());
  // The version label must contain a number of the form digits.digits.
  QVERIFY(texts[1].contains(QRegularExpression("\\d+\\.\\d+")));
  // accepted proves that OK ended the dialog as accepted.
  QVERIFY(accepted);
}

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because TWindowTest declares Q_OBJECT inside this source file.
QTEST_MAIN(TWindowTest)
#include "window_test.moc"
