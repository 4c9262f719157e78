// concurro-workbench-screenshot OUT.png PROGRAM.ccf [CONSOLE LINE]...: opens the workbench on
// the program, compiles it, types the lines into the debugger window one prompt at a time, and
// saves a picture of the screen, and one of the run panel (OUT-timeline.png) when a run has shown
// it. scripts/screenshot.sh runs it under Xvfb.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <cstdio>

#include "machine/interrupt.h"
#include "workbench/gui/console_window.h"
#include "workbench/gui/main_window.h"
#include "workbench/gui/timeline_view.h"

using namespace concurro::gui;

namespace {

// Spins the event loop until the condition holds; false after the time is up.
template <typename T> bool WaitFor(T condition, int milliseconds = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

int Fail(const char *message) {
  std::fprintf(stderr, "concurro-workbench-screenshot: %s\n", message);
  return 1;
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 3)
    return Fail("usage: concurro-workbench-screenshot OUT.png PROGRAM.ccf [CONSOLE LINE]...");
  TForm1 window(
      {concurro::CompileCommand, concurro::InterruptRunningMachine, concurro::CompileCommandWith});
  if (!window.OpenPath(arguments[2])) return Fail("cannot open the program");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.setGeometry(screen);
  window.Splitter1->setSizes({screen.height() * 3 / 4, screen.height() / 4});
  window.show();
  window.Compile1Click();
  auto prompted = [&] {
    TConsoleWindow *console = window.ConsoleWindow();
    return console && console->Transcript().endsWith(QLatin1Char('*'));
  };
  if (!WaitFor(prompted)) return Fail("the debugger did not prompt");
  TConsoleWindow *console = window.ConsoleWindow();
  console->setGeometry(screen.width() * 9 / 20, screen.height() / 5, screen.width() * 11 / 20 - 12,
                       screen.height() * 4 / 5 - 12);
  for (qsizetype i = 3; i < arguments.size(); ++i) {
    QTest::keyClicks(console->Input, arguments[i]);
    QTest::keyClick(console->Input, Qt::Key_Return);
    QTest::qWait(200);
    if (!WaitFor(prompted)) return Fail("the debugger did not prompt again");
  }
  // The run panel tall enough for eight lanes.
  if (window.RunPanel->isVisible())
    window.resizeDocks({window.RunPanel}, {screen.height() * 9 / 20}, Qt::Vertical);
  QTest::qWait(500);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  if (shot.isNull() || !shot.save(arguments[1])) return Fail("cannot save the picture");
  if (window.RunPanel->isVisible()) {
    QString timeline = arguments[1];
    timeline.replace(QStringLiteral(".png"), QStringLiteral("-timeline.png"));
    if (!window.RunPanel->grab().save(timeline)) return Fail("cannot save the timeline");
  }
  QTest::keyClicks(console->Input, QStringLiteral("EXIT"));
  QTest::keyClick(console->Input, Qt::Key_Return);
  WaitFor([&] { return !window.SessionRunning(); });
  return 0;
}
