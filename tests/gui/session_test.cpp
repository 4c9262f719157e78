// The window with the real compile-and-run session: the listing of a program with errors, a
// session that reaches the debugger and ends with EXIT, Stop during a run, and a failed session.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "machine/interrupt.h"
#include "unwritable_folder.h"
#include "workbench/gui/code_editor.h"
#include "workbench/gui/console_window.h"
#include "workbench/gui/main_window.h"
#include "workbench/session.h"

using namespace concurro;
using namespace concurro::gui;

namespace {

// A dialog stub that never blocks: every question gets No, false or nothing, and error messages
// are collected in Errors so that tests can compare them.
class TRecordingDialogs : public TDialogs {
public:
  QStringList Errors;
  TAnswer Ask(QWidget *, const QString &) override { return TAnswer::No; }
  bool Confirm(QWidget *, const QString &) override { return false; }
  void Error(QWidget *, const QString &message) override { Errors << message; }
  std::optional<QString> OpenFile(QWidget *, const QStringList &) override { return {}; }
  std::optional<TFileChoice> SaveFile(QWidget *, const QStringList &, const QString &) override {
    return {};
  }
  bool Print(QWidget *, QPrinter &) override { return false; }
  void ShowModal(QDialog &) override {}
  std::optional<QString> AskText(QWidget *, const QString &, const QString &,
                                 const QString &) override {
    return {};
  }
};

// Makes a fresh temporary folder the current directory for one window's lifetime, then gives the
// old one back.
struct TSession {
  QTemporaryDir Dir;
  QString OldDir = QDir::currentPath();
  // Points into the dialogs object whose ownership moves into Window; it is valid only while
  // Window lives.
  TRecordingDialogs *Dialogs;
  std::unique_ptr<TForm1> Window;
  std::unique_ptr<QSignalSpy> Finished;

  TSession() {
    QDir::setCurrent(Dir.path());
    auto dialogs = std::make_unique<TRecordingDialogs>();
    Dialogs = dialogs.get();
    Window = std::make_unique<TForm1>(TSessionHooks{CompileCommand, InterruptRunningMachine, {}},
                                      std::move(dialogs));
    // The spy is made right after the window, so it records every SessionFinished that any later
    // step causes.
    Finished = std::make_unique<QSignalSpy>(Window.get(), &TForm1::SessionFinished);
  }
  ~TSession() {
    // The window goes first, while the temporary folder is still the current directory; then the
    // old directory comes back.
    Window.reset();
    QDir::setCurrent(OldDir);
  }
  TConsoleWindow *Console() const { return Window->ConsoleWindow(); }
  void Compile(const QString &program) {
    Window->RichEdit1->setPlainText(program);
    Window->Compile1Click();
  }
  // Types into the console's input line as a user would, then presses Return.
  void Type(const QString &line) {
    QTest::keyClicks(Console()->Input, line);
    QTest::keyClick(Console()->Input, Qt::Key_Return);
  }
  QString Pane() const { return Window->RichEdit2->toPlainText(); }
};

} // namespace

class TSessionTest : public QObject {
  Q_OBJECT

private slots:
  // Each test creates and closes its own window, and without this closing the last one would quit
  // the application.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void compileErrorsShowTheListing() {
    TSession s;
    s.Compile("PROGRAM P;\nVAR X: INTEGER;\nBEGIN\n  X := 3 +;\n  X := 1\nEND.");
    QVERIFY(s.Finished->wait(20000));
    QVERIFY2(s.Pane().startsWith("\n    4   X := 3 +; \n ****"), qPrintable(s.Pane()));
    QVERIFY(s.Pane().contains(" COMPILATION ERRORS\n\n KEY WORDS\n58   FACTOR"));
    QCOMPARE(s.Window->RichEdit1->ErrorLines(), QList<int>{4});
    QVERIFY(s.Dialogs->Errors.isEmpty());
    // A failed compile opens no debugger console.
    QVERIFY(!s.Console());
    // The mark stands after the ";" that showed the factor missing; a double-click on the echo
    // leads there, also after a line was added above.
    QTextCursor(s.Window->RichEdit1->document()).insertText("{ new }\n");
    s.Window->show();
    QPlainTextEdit *pane = s.Window->RichEdit2;
    QTextCursor echo(pane->document()->findBlockByNumber(1));
    // Three characters into the echo line gives a point on its text to double-click.
    echo.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, pane->cursorRect(echo).center());
    const QTextCursor at = s.Window->RichEdit1->textCursor();
    QCOMPARE(at.blockNumber() + 1, 5);
    QCOMPARE(at.block().text().left(at.positionInBlock()), QStringLiteral("  X := 3 +;"));
  }

  void runToExitShowsNoErrors() {
    TSession s;
    s.Compile("PROGRAM P;\nBEGIN\n  WRITELN(6 * 7)\nEND.");
    // Polls until the console exists and shows the debugger prompt.
    QTRY_VERIFY_WITH_TIMEOUT(s.Console() && s.Console()->Transcript().endsWith("Ready\n*"), 20000);
    QCOMPARE(s.Console()->windowTitle(), QStringLiteral("CONCURRO DEBUGGER WINDOW"));
    s.Type("run");
    QTRY_VERIFY_WITH_TIMEOUT(s.Console()->Transcript().contains("NUMBER OF PROCESSORS USED"),
                             20000);
    // 6 * 7 is printed as 42, right-aligned in its field.
    QVERIFY(s.Console()->Transcript().contains("*run\n        42\n"));
    s.Type("EXIT");
    QVERIFY(s.Finished->wait(20000));
    QCOMPARE(s.Pane(), QStringLiteral("No Errors"));
    QVERIFY(!s.Console());
    QVERIFY(s.Dialogs->Errors.isEmpty());
  }

  void stopInterruptsARunningProgram() {
    TSession s;
    s.Compile("PROGRAM LOOP;\nVAR X: INTEGER;\nBEGIN\n  X := 0;\n  WHILE TRUE DO\n"
              "    X := X + 1\nEND.");
    QTRY_VERIFY_WITH_TIMEOUT(s.Console() && s.Console()->Transcript().endsWith("Ready\n*"), 20000);
    // At the prompt nothing runs, so Stop does nothing and stays disabled.
    s.Window->Stop1Click(); // at the prompt: nothing runs, and the workbench stays
    QVERIFY(!s.Window->Stop1->isEnabled());
    s.Type("RUN");
    QTRY_VERIFY_WITH_TIMEOUT(s.Window->Stop1->isEnabled(), 20000);
    QVERIFY(!s.Window->BusyIndicator->isHidden());
    // A line typed while the program runs waits, and is echoed when the debugger takes it.
    s.Type("TIME");
    QVERIFY(s.Console()->Transcript().endsWith("*RUN\n"));
    // Stop until the run has begun and taken it.
    QTRY_VERIFY_WITH_TIMEOUT(
        (s.Window->Stop1Click(), s.Console()->Transcript().contains("Break At")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(s.Console()->Transcript().contains("*TIME\n"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.Window->Stop1->isEnabled(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(s.Console()->Transcript().endsWith("*"), 20000);
    const QString transcript = s.Console()->Transcript();
    // The queued TIME is echoed only after the break, which shows it waited for the debugger.
    QVERIFY2(transcript.indexOf("Break At") < transcript.indexOf("*TIME\n"),
             qPrintable(transcript));
    QVERIFY(s.Window->BusyIndicator->isHidden());
    s.Type("EXIT");
    QVERIFY(s.Finished->wait(20000));
    QCOMPARE(s.Pane(), QStringLiteral("No Errors"));
  }

  // A compilation the compiler gave up: the box names the cause, and the lower pane keeps it
  // under the listing once the box is gone.
  void abortedCompilationsNameTheirCause() {
    // 5000 assignment lines, meant to overflow the CODE table that the expected cause names.
    QString big = "PROGRAM BIG;\nVAR A: INTEGER;\nBEGIN\n";
    for (int i = 0; i < 5000; ++i)
      big += QStringLiteral("  A := A + %1;\n").arg(i);
    big += "END.\n";
    const struct {
      QString Program, Cause, Listing;
    } cases[] = {
        {"PROGRAM P;\nBEGIN\n  WRITELN(1)\n",
         "the program is incomplete: the text ends after line 3: WRITELN(1)",
         " PROGRAM INCOMPLETE"},
        {big, "the compiler table for CODE       is too small", " COMPILATION ERRORS"},
    };
    for (const auto &c : cases) {
      TSession s;
      s.Compile(c.Program);
      // The large program gets a longer wait than the other sessions.
      QVERIFY(s.Finished->wait(60000));
      const QString report =
          "Possible causes: Misstyped value, Lack of Memory, Program incomplete\n" + c.Cause;
      // Exactly one error box, with the fixed first line and then the cause.
      QCOMPARE(s.Dialogs->Errors, QStringList{report});
      QVERIFY2(s.Pane().contains(c.Listing), qPrintable(s.Pane()));
      // The same report stays in the lower pane, after the listing.
      QVERIFY2(s.Pane().endsWith("\n" + report), qPrintable(s.Pane()));
      // After a given-up compilation, Compile is enabled again.
      QVERIFY(s.Window->Compile1->isEnabled());
    }
  }

  // A program in a folder that cannot be written compiles with its work files in the user's
  // work folder: the listing comes back from there.
  void readOnlyFolderUsesTheUserWorkFolder() {
    TSession s;
    const TUnwritableFolderScope unwritable(s.Dir.path());
    const QString &folder = unwritable.Folder;
    // When no folder can be made to refuse new files here, there is nothing to test.
    if (folder.isEmpty()) QSKIP("no folder here refuses new files");
    QDir::setCurrent(folder);
    s.Compile("PROGRAM P;\nVAR X: INTEGER;\nBEGIN\n  X := 3 +;\n  X := 1\nEND.");
    QVERIFY(s.Finished->wait(20000));
    QVERIFY(s.Dialogs->Errors.isEmpty());
    // The work files moved to UserWorkFolder of the program's folder, and errorwks.txt was written
    // there.
    QCOMPARE(s.Window->WorkFolder(), UserWorkFolder(folder));
    QVERIFY2(s.Pane().contains(" COMPILATION ERRORS"), qPrintable(s.Pane()));
    QCOMPARE(s.Window->RichEdit1->ErrorLines(), QList<int>{4});
    QVERIFY(QFile::exists(QDir(s.Window->WorkFolder()).filePath("errorwks.txt")));
  }
};

QTEST_MAIN(TSessionTest)
#include "session_test.moc"
