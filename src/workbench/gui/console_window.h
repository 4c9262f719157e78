// The debugger console of the window: TConsoleBridge is the session's TConsole and lives between
// the session thread and the window thread; TConsoleWindow shows the output in a monospace area
// and takes typed lines with line editing and an Up/Down history.
#pragma once
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "base/console.h"

class QPlainTextEdit;
class QPushButton;

namespace concurro::gui {

// ReadLine, Write and SetTitle are called on the session thread; the rest on the window thread.
// Output is collected under a lock and announced once per batch, so a chatty program does not
// flood the window with events.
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

signals:
  void OutputAvailable();
  void TitleChanged(const QString &title);
  void InputRequested();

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

class TConsoleWindow : public QWidget {
  Q_OBJECT
public:
  explicit TConsoleWindow(TConsoleBridge &bridge, QWidget *parent = nullptr);

  QPlainTextEdit *Output;
  TConsoleInput *Input;
  QPushButton *StopButton;

  // Ends the window when the session is over; no question, no input closing.
  void Finish();
  QString Transcript() const;

signals:
  void StopRequested();
  // The user closed the console while the session still ran.
  void InputClosed();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void AppendOutput(const QString &text);
  TConsoleBridge &Bridge;
  bool Finished = false;
};

} // namespace concurro::gui
