// The run panel under Qt Test: the timeline's lanes, hover and click, zoom and pan, the charts'
// figures, export as PNG and SVG, colours on a dark palette, and the window showing a real run.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <memory>
#include <sstream>

#include "compiler/compiler.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "workbench/gui/code_editor.h"
#include "workbench/gui/console_window.h"
#include "workbench/gui/main_window.h"
#include "workbench/gui/timeline_view.h"
#include "workbench/session.h"

using namespace concurro;
using namespace concurro::gui;

namespace {

// Two workers forked onto processors 1 and 2; the main program joins both.
const char *ForkJoin = "PROGRAM FJ;\n"
                       "ARCHITECTURE SHARED(3);\n"
                       "VAR A, B: INTEGER;\n"
                       "PROCEDURE WORK(VAR X: INTEGER; N: INTEGER);\n"
                       "VAR J: INTEGER;\n"
                       "BEGIN\n"
                       "  X := 0;\n"
                       "  FOR J := 1 TO N DO X := X + J\n"
                       "END;\n"
                       "BEGIN\n"
                       "  FORK (@ 1) WORK(A, 10);\n"
                       "  FORK (@ 2) WORK(B, 20);\n"
                       "  JOIN; JOIN;\n"
                       "  WRITELN(A, B)\n"
                       "END.\n";

struct TQuiet : TConsole, TMachineHost {
  TProgramInput Input;
  bool ReadLine(std::string &) override { return false; }
  void Write(std::string_view) override {}
  void SetTitle(std::string_view) override {}
  void WriteOutput(std::string_view) override {}
  void WriteConsole(std::string_view) override {}
  bool OutputToFile() override { return false; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &) override { return false; }
};

struct TRun {
  std::unique_ptr<TCompilerTables> Tables = std::make_unique<TCompilerTables>();
  TQuiet Quiet;
  TMachineOptions Options;
  TRunRecorder Recorder;
  std::unique_ptr<TMachine> Machine;
  TRunRecording Recording;
  explicit TRun(const char *program) {
    std::istringstream text(program);
    std::ostringstream errors;
    TCompiler compiler(*Tables, text, errors, Quiet);
    compiler.CompileProgram();
    Machine = std::make_unique<TMachine>(*Tables, Quiet, Options);
    Machine->Recorder = &Recorder;
    Machine->RunInit();
    Machine->MachineStatus = StatusRunning;
    Machine->Execute();
    Recording = Recorder.Snapshot();
  }
};

// A window session on the FORK/JOIN program in a temporary folder, recorded, at the debugger's
// first prompt when Ready() holds.
struct TCurrentFolder {
  QString Old = QDir::currentPath();
  explicit TCurrentFolder(const QString &folder) { QDir::setCurrent(folder); }
  ~TCurrentFolder() { QDir::setCurrent(Old); }
};

struct TWindowRun {
  QTemporaryDir Dir;
  TCurrentFolder Current{Dir.path()}; // until the window is gone
  TForm1 Window{TSessionHooks{CompileCommand, InterruptRunningMachine, CompileCommandWith}};
  QSignalSpy Finished{&Window, &TForm1::SessionFinished};

  TWindowRun() {
    Window.RichEdit1->setPlainText(QString::fromLatin1(ForkJoin));
    Window.Compile1Click();
  }
  bool Ready() {
    return QTest::qWaitFor(
        [&] {
          return Window.ConsoleWindow() &&
                 Window.ConsoleWindow()->Transcript().endsWith("Ready\n*");
        },
        20000);
  }
  void Type(const char *command) {
    QTest::keyClicks(Window.ConsoleWindow()->Input, command);
    QTest::keyClick(Window.ConsoleWindow()->Input, Qt::Key_Return);
  }
};

} // namespace

class TTimelineTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void lanesHoverAndClick() {
    TRun run(ForkJoin);
    TRunPanel panel;
    panel.resize(900, 300);
    panel.show();
    panel.SetRun(run.Recording);
    TTimelineView *view = panel.Timeline();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const TRunTimeline &t = view->Timeline();
    QCOMPARE(t.Processors, 3);
    // The view is as tall as its lanes, however low the panel (a scroll area holds it).
    panel.resize(900, 120);
    QVERIFY(view->height() >= view->RectOf(t.Intervals.back()).bottom());
    panel.resize(900, 300);
    // The whole run is in view.
    QCOMPARE(view->FirstTime(), t.StartTime);
    QCOMPARE(view->FirstTime() + view->TimeSpan(), t.EndTime);
    // The first worker's body runs on processor 1: its slice lies in the second lane, and a
    // click on it asks for its line.
    const TRunInterval *body = nullptr;
    for (const TRunInterval &i : t.Intervals)
      if (i.Process == 1 && i.Processor == 1 && i.State == ProcessRunning) body = &i;
    QVERIFY(body);
    const QRectF r = view->RectOf(*body);
    QVERIFY(r.top() > view->RectOf(t.Intervals.front()).top());
    QCOMPARE(view->IntervalAt(r.center()), body);
    QVERIFY(view->Describe(*body).startsWith("Process 1 running on processor 1"));
    // The worker reaches its processor just before the call of its FORK statement, so the
    // interval begins in the main program at that statement's line and is named after it.
    QCOMPARE(body->Line, 11);
    QVERIFY(view->Describe(*body).endsWith(QStringLiteral(", FJ from line 11")));
    QSignalSpy chosen(view, &TTimelineView::LineChosen);
    QTest::mouseClick(view, Qt::LeftButton, {}, r.center().toPoint());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), body->Line);
    // Nothing under the axis.
    QCOMPARE(view->IntervalAt(QPointF(r.center().x(), 2)), nullptr);
    // A lane per process: the blocked intervals of the main program show too.
    panel.findChild<QCheckBox *>()->setChecked(true);
    QVERIFY(view->ByProcess());
    bool blocked = false;
    for (const TRunInterval &i : t.Intervals)
      if (i.Process == 0 && i.State == ProcessBlocked)
        blocked = view->IntervalAt(view->RectOf(i).center()) == &i;
    QVERIFY(blocked);
  }

  void zoomKeepsTheTimeUnderTheMouse() {
    TRun run(ForkJoin);
    TTimelineView view;
    view.resize(800, 200);
    view.SetRun(run.Recording);
    const double x = 400, before = view.TimeAt(x), span = view.TimeSpan();
    view.Zoom(2, x);
    QCOMPARE(view.TimeSpan(), span / 2);
    QVERIFY(qAbs(view.TimeAt(x) - before) < 1e-9);
    view.Pan(100);
    QVERIFY(view.FirstTime() < before);
    QTest::keyClick(&view, Qt::Key_Minus);
    QVERIFY(qAbs(view.TimeSpan() - span / 2 * 1.5) < 1e-9);
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.TimeSpan(), span);
  }

  void chartsShowTheUtilizationFigures() {
    TRun run(ForkJoin);
    TRunPanel panel;
    panel.SetRun(run.Recording);
    // UTILIZATION's since-start figures: busy time over the clock, truncated.
    const std::vector<int> &p = panel.Utilization()->Percentages();
    QCOMPARE(int(p.size()), 3);
    for (int r = 0; r < 3; ++r)
      QCOMPARE(p[size_t(r)],
               int(run.Machine->Processors[size_t(r)].BusyTime / run.Machine->Clock * 100));
    QVERIFY(panel.Summary()->text().contains(
        QStringLiteral("Parallel time %1").arg(run.Machine->Processes[0].Time)));
    QVERIFY(panel.Summary()->text().contains("Processors used 3"));
  }

  void exportAsPngAndSvg() {
    TRun run(ForkJoin);
    TRunPanel panel;
    panel.resize(700, 300);
    panel.show();
    panel.SetRun(run.Recording);
    QTemporaryDir dir;
    for (int tab = 0; tab < panel.Tabs()->count(); ++tab) {
      panel.Tabs()->setCurrentIndex(tab);
      const QString png = dir.filePath(QStringLiteral("view%1.png").arg(tab));
      const QString svg = dir.filePath(QStringLiteral("view%1.svg").arg(tab));
      QVERIFY(panel.Export(png));
      QVERIFY(panel.Export(svg));
      QImage image(png);
      QVERIFY(!image.isNull());
      // The timeline's picture is the whole view, every lane, whatever its scroll area shows.
      QCOMPARE(image.size(),
               tab == 0 ? panel.Timeline()->size() : panel.Tabs()->currentWidget()->size());
      QFile file(svg);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY(file.readAll().contains("<svg"));
    }
    QVERIFY(!panel.Export(dir.filePath(QStringLiteral("missing/folder/view.png"))));
  }

  void coloursFollowThePalette() {
    QPalette light, dark;
    light.setColor(QPalette::Base, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    for (uint8_t state :
         {ProcessRunning, ProcessReady, ProcessBlocked, ProcessDelayed, ProcessSpinning}) {
      const QColor onLight = StateColour(state, light), onDark = StateColour(state, dark);
      QVERIFY(onDark.lightness() > onLight.lightness());
      QVERIFY(qAbs(onDark.lightness() - 30) > 60); // stands out from the dark base
    }
  }

  void windowShowsTheRunAtItsStop() {
    TWindowRun r;
    TForm1 &window = r.Window;
    QVERIFY(r.Ready());
    QVERIFY(window.RunPanel->isHidden());
    r.Type("RUN");
    QTRY_VERIFY_WITH_TIMEOUT(!window.RunPanel->isHidden(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.RunPanel->Summary()->text().contains("Speedup"), 20000);
    QCOMPARE(window.RunPanel->Timeline()->Timeline().Processors, 3);
    // A click on a slice puts the editor on its line.
    TTimelineView *view = window.RunPanel->Timeline();
    const TRunTimeline &t = view->Timeline();
    QSignalSpy chosen(view, &TTimelineView::LineChosen);
    const auto clickWorker = [&] {
      for (const TRunInterval &i : t.Intervals)
        if (i.Process == 2 && i.Processor == 2) {
          QTest::mouseClick(view, Qt::LeftButton, {}, view->RectOf(i).center().toPoint());
          break;
        }
    };
    clickWorker();
    QCOMPARE(chosen.count(), 1);
    const int line = chosen.at(0).at(0).toInt();
    QCOMPARE(window.RichEdit1->textCursor().blockNumber() + 1, line);
    // After lines are added above it, the same slice finds its line where it stands now.
    QTextCursor top(window.RichEdit1->document());
    top.insertText(QStringLiteral("{ one }\n{ two }\n"));
    clickWorker();
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(1).at(0).toInt(), line);
    QCOMPARE(window.RichEdit1->textCursor().blockNumber() + 1, line + 2);
    QCOMPARE(window.RichEdit1->textCursor().block().text(),
             QString::fromLatin1(ForkJoin).split('\n').at(line - 1));
    r.Type("EXIT");
    QVERIFY(r.Finished.wait(20000));
  }

  // With the profile on, View > Graph draws the run's busy processors in place of the lines of
  // characters; the text stays a click away, and any other text for the pane replaces the chart.
  void graphDrawnAsChartWhenTheProfileIsOn() {
    TWindowRun r;
    TForm1 &window = r.Window;
    QTemporaryDir &dir = r.Dir;
    QVERIFY(r.Ready());
    // No profile yet: the graph is the text that says so.
    window.Graph1Click();
    QCOMPARE(window.LowerPane->currentWidget(), window.RichEdit2);
    QCOMPARE(window.RichEdit2->toPlainText(),
             QStringLiteral("Must use PROFILE and GRFILE commands"));
    for (const char *command : {"PROFILE 0:2 10", "GRFILE", "RUN", "EXIT"})
      r.Type(command);
    QVERIFY(r.Finished.wait(20000));

    QFile file(dir.filePath(QStringLiteral("graphwks.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray graph = file.readAll();
    QVERIFY(!graph.isEmpty());
    window.Graph1Click();
    QCOMPARE(window.LowerPane->currentWidget(), window.GraphPage);
    // The chart draws the recorded run's busy processors: the workers run at once.
    const TRunRecording run = window.Recorder().Snapshot();
    const std::vector<TBusyStep> &steps = window.GraphChart->BusySteps();
    const TRunTimeline expected = BuildTimeline(run);
    QCOMPARE(steps.size(), expected.Busy.size());
    int most = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
      QCOMPARE(steps[k].Time, expected.Busy[k].Time);
      QCOMPARE(steps[k].Busy, expected.Busy[k].Busy);
      most = std::max(most, steps[k].Busy);
    }
    QVERIFY(most >= 2);
    // The text is kept under the chart, and the file is as the session wrote it.
    QVERIFY(window.RichEdit2->toPlainText().startsWith(
        QString::fromLatin1(graph.left(graph.indexOf('\n'))).remove('\r')));
    file.seek(0);
    QCOMPARE(file.readAll(), graph);

    // Show as text, and back to the chart through the View menu's toggle.
    auto *showText = window.GraphPage->findChild<QPushButton *>("ShowGraphText");
    QVERIFY(showText);
    QTest::mouseClick(showText, Qt::LeftButton);
    QVERIFY(window.GraphText1->isChecked());
    QCOMPARE(window.LowerPane->currentWidget(), window.RichEdit2);
    window.Graph1Click();
    QCOMPARE(window.LowerPane->currentWidget(), window.RichEdit2);
    window.GraphText1->setChecked(false);
    QCOMPARE(window.LowerPane->currentWidget(), window.GraphPage);
    // Other text for the pane shows the pane again, and the toggle then leaves it alone.
    window.Errors1Click();
    QCOMPARE(window.LowerPane->currentWidget(), window.RichEdit2);
    QCOMPARE(window.RichEdit2->toPlainText(), QStringLiteral("No Errors"));
    window.GraphText1->setChecked(true);
    window.GraphText1->setChecked(false);
    QCOMPARE(window.LowerPane->currentWidget(), window.RichEdit2);
  }
};

QTEST_MAIN(TTimelineTest)
#include "timeline_test.moc"
