// The debugger console of the window: TConsoleBridge is the session's TConsole and lives between
// the session thread and the window thread; TConsoleWindow shows the output in a monospace area
// and takes typed lines with line editing and an Up/Down history.
#pragma once
#include <QLineEdit>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/console.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace concurro::gui {

// ReadLine, Write and SetTitle are called on the session thread; the rest on the window thread.
// Output is collected under a lock and announced once per batch, so a chatty program does not
// flood the window with events. A typed line is echoed into the output when the session takes
// it, so that lines typed ahead while a program runs appear where they were read, in that order.
class TConsoleBridge : public QObject, public TConsole {
  Q_OBJECT
public:
  bool ReadLine(std::string &line) override;
  void Write(std::string_view text) override;
  void SetTitle(std::string_view title) override;

  void SubmitLine(const QString &line);
  // The end of input: waiting and later reads return false.
  void CloseInput();
  QString TakeOutput();
  // Lines typed and not yet taken by the session.
  int LinesWaiting();

signals:
  void OutputAvailable();
  void TitleChanged(const QString &title);
  // The session waits for a line (the debugger's prompt, or a program's READ).
  void InputRequested();
  // The session took a line and works again.
  void LineTaken();

private:
  std::mutex Mutex;
  std::condition_variable LineArrived;
  std::deque<std::string> Lines;
  bool InputClosed = false;
  std::string Pending;
  bool OutputAnnounced = false;
};

// A line editor with a history of the lines entered: Up recalls older lines, Down newer ones and
// finally the line that was being typed.
class TConsoleInput : public QLineEdit {
  Q_OBJECT
public:
  explicit TConsoleInput(QWidget *parent = nullptr);
  const QStringList &History() const { return Entered; }

signals:
  void LineEntered(const QString &line);
  void InterruptPressed();

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  void Recall(int index);
  QStringList Entered;
  int HistoryIndex = 0; // Entered.size() while editing a new line
  QString Draft;
};

// Where the console opens: beside the editor (whose frame on the screen is `editor`) when the
// free area of the screen has room on its right, else over the editor's right part, and always
// inside `available`, made smaller than `wanted` when the screen is smaller. `frame` is what the
// window's decoration adds on each side. The result is the console's inner geometry.
QRect ConsolePlacement(QSize wanted, const QRect &editor, const QRect &available,
                       const QMargins &frame = {});

class TConsoleWindow : public QWidget {
  Q_OBJECT
public:
  explicit TConsoleWindow(TConsoleBridge &bridge, QWidget *parent = nullptr);

  QPlainTextEdit *Output;
  TConsoleInput *Input;
  QPushButton *StopButton, *CopyAllButton, *SaveButton;
  // Moves while the session works (compiling, or a program running); hidden while it waits
  // for a line.
  QProgressBar *BusyIndicator;

  // Asked when the user closes the console before the session ended; false keeps it open.
  std::function<bool()> ConfirmClose;

  // Ends the window when the session is over; no question, no input closing.
  void Finish();
  QString Transcript() const;
  // True while the session works rather than waiting for a line.
  bool Busy() const { return IsBusy; }
  // Puts the whole transcript on the clipboard.
  void CopyAll();

signals:
  void StopRequested();
  // The user closed the console while the session still ran.
  void InputClosed();
  void SaveRequested();
  void BusyChanged(bool busy);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void AppendOutput(const QString &text);
  void SetBusy(bool busy);
  TConsoleBridge &Bridge;
  bool Finished = false;
  bool IsBusy = true; // a session starts by compiling
};

} // namespace concurro::gui
