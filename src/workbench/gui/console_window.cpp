// The console window and its bridge to the session thread.
#include "workbench/gui/console_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "workbench/gui/code_editor.h"
#include "workbench/gui/icons.h"

namespace concurro::gui {

// A bounded transcript keeps a runaway program from eating the memory of the window.
constexpr int ConsoleBlockLimit = 20000;

// Runs on the session thread and blocks until a line is queued or input is closed. Lines queued
// before the close are still delivered; false comes only once the queue is empty and closed.
bool TConsoleBridge::ReadLine(std::string &line) {
  emit InputRequested();
  bool announce = false;
  {
    std::unique_lock lock(Mutex);
    // The predicate guards against spurious wake-ups and against a notify sent before the wait
    // began.
    LineArrived.wait(lock, [this] { return !Lines.empty() || InputClosed; });
    if (Lines.empty()) return false;
    line = std::move(Lines.front());
    Lines.pop_front();
    // The echo, as a terminal shows a line: after the output written before it was read.
    Pending.append(line);
    Pending.push_back('\n');
    // Only the first addition since the last TakeOutput announces output; the window then takes
    // everything pending in one go.
    announce = !OutputAnnounced;
    OutputAnnounced = true;
  }
  // Signals go out after the lock is released, because the window's handlers call TakeOutput and
  // LinesWaiting, which take the same mutex.
  if (announce) emit OutputAvailable();
  emit LineTaken();
  return true;
}

void TConsoleBridge::Write(std::string_view text) {
  // An empty write neither queues text nor announces output.
  if (text.empty()) return;
  bool announce = false;
  {
    std::lock_guard lock(Mutex);
    Pending.append(text);
    announce = !OutputAnnounced;
    OutputAnnounced = true;
  }
  if (announce) emit OutputAvailable();
}

void TConsoleBridge::SetTitle(std::string_view title) {
  emit TitleChanged(QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
}

void TConsoleBridge::SubmitLine(const QString &line) {
  {
    std::lock_guard lock(Mutex);
    // The line is sent as Latin-1 bytes, matching the Latin-1 decoding of the session's output and
    // title.
    const QByteArray bytes = line.toLatin1();
    Lines.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  // Only ReadLine waits on this condition, so waking one waiter is enough for one line.
  LineArrived.notify_one();
}

void TConsoleBridge::CloseInput() {
  {
    std::lock_guard lock(Mutex);
    InputClosed = true;
  }
  LineArrived.notify_all();
}

int TConsoleBridge::LinesWaiting() {
  std::lock_guard lock(Mutex);
  return static_cast<int>(Lines.size());
}

QString TConsoleBridge::TakeOutput() {
  std::string text;
  {
    std::lock_guard lock(Mutex);
    // Swapping empties Pending and clears the flag under one lock, so the next Write announces
    // again.
    text.swap(Pending);
    OutputAnnounced = false;
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

TConsoleInput::TConsoleInput(QWidget *parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::returnPressed, this, [this] {
    const QString line = text();
    // History skips empty lines and a line equal to the one before it, but an empty line is still
    // submitted. The index goes back past the newest entry, where the draft lives.
    if (!line.isEmpty() && (Entered.isEmpty() || Entered.last() != line)) Entered << line;
    HistoryIndex = static_cast<int>(Entered.size());
    Draft.clear();
    clear();
    emit LineEntered(line);
  });
}

void TConsoleInput::Recall(int index) {
  // Leaving the position past the newest entry saves the typed text as a draft, and returning
  // there restores it.
  if (HistoryIndex == Entered.size()) Draft = text();
  HistoryIndex = index;
  setText(index == Entered.size() ? Draft : Entered[index]);
}

void TConsoleInput::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Up) {
    // Up stops at the oldest entry and Down stops at the draft; neither key reaches the line
    // edit's own handling.
    if (HistoryIndex > 0) Recall(HistoryIndex - 1);
    return;
  }
  if (event->key() == Qt::Key_Down) {
    if (HistoryIndex < Entered.size()) Recall(HistoryIndex + 1);
    return;
  }
  // Ctrl+C with nothing selected interrupts the program, as in a terminal.
  if (event->matches(QKeySequence::Copy) && !hasSelectedText()) {
    emit InterruptPressed();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

QRect ConsolePlacement(QSize wanted, const QRect &editor, const QRect &available,
                       const QMargins &frame) {
  // For example, with frame margins of zero, an available area from x=0 to 1919, an editor from 0
  // to 1199 and a wanted width of 800: the window goes beside the editor at 1200, ends at 1999,
  // past 1919, so it is right-aligned at 1199 (left 400). It is then clamped inside the area.
  const QRect inner = available.marginsRemoved(frame);
  const QSize size = wanted.boundedTo(inner.size());
  const int top = editor.top() + frame.top();
  const int beside = editor.right() + 1 + frame.left();
  QRect placed(QPoint(beside, top), size);
  if (placed.right() > inner.right())
    placed.moveRight(editor.right() - frame.right()); // over the editor's right part
  placed.moveLeft(std::clamp(placed.left(), inner.left(), inner.right() - size.width() + 1));
  placed.moveTop(std::clamp(placed.top(), inner.top(), inner.bottom() - size.height() + 1));
  return placed;
}

TConsoleWindow::TConsoleWindow(TConsoleBridge &bridge, QWidget *parent)
    : QWidget(parent, Qt::Window), Output(new QPlainTextEdit(this)), Input(new TConsoleInput(this)),
      StopButton(new QPushButton(QStringLiteral("&Stop"), this)),
      CopyAllButton(new QPushButton(QStringLiteral("Copy &All"), this)),
      SaveButton(new QPushButton(QStringLiteral("Sa&ve..."), this)),
      BusyIndicator(new QProgressBar(this)), Bridge(bridge) {
  setObjectName(QStringLiteral("ConsoleWindow"));
  setWindowIcon(ProgramIcon());
  Output->setObjectName(QStringLiteral("ConsoleOutput"));
  Output->setReadOnly(true);
  Output->setFont(PaneFont());
  Output->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Past this many lines, the oldest lines of the transcript are dropped, so Copy All and Save get
  // only what is left.
  Output->setMaximumBlockCount(ConsoleBlockLimit);
  Output->setFocusPolicy(Qt::ClickFocus);
  Input->setObjectName(QStringLiteral("ConsoleInput"));
  Input->setFont(PaneFont());
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setToolTip(QStringLiteral("Interrupt the running program (Ctrl+C)"));
  CopyAllButton->setObjectName(QStringLiteral("CopyAllButton"));
  CopyAllButton->setToolTip(QStringLiteral("Copy the whole transcript to the clipboard"));
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  SaveButton->setToolTip(QStringLiteral("Save the whole transcript to a file"));
  for (QPushButton *button : {StopButton, CopyAllButton, SaveButton})
    button->setFocusPolicy(Qt::NoFocus);
  BusyIndicator->setObjectName(QStringLiteral("ConsoleBusy"));
  BusyIndicator->setRange(0, 0); // moves without a measure
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setMaximumWidth(QFontMetrics(font()).horizontalAdvance(QLatin1Char('M')) * 6);
  BusyIndicator->setToolTip(QStringLiteral("The session is working"));

  auto *inputRow = new QHBoxLayout;
  inputRow->addWidget(new QLabel(QStringLiteral("Input:"), this));
  inputRow->addWidget(Input, 1);
  inputRow->addWidget(BusyIndicator);
  inputRow->addWidget(StopButton);
  inputRow->addWidget(CopyAllButton);
  inputRow->addWidget(SaveButton);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Output, 1);
  layout->addLayout(inputRow);

  const QFontMetrics metrics(PaneFont());
  // The window starts at about 84 columns by 28 lines of the pane font.
  resize(metrics.horizontalAdvance(QLatin1Char('M')) * 84, metrics.lineSpacing() * 28);

  connect(&Bridge, &TConsoleBridge::OutputAvailable, this,
          [this] { AppendOutput(Bridge.TakeOutput()); });
  connect(&Bridge, &TConsoleBridge::TitleChanged, this, &QWidget::setWindowTitle);
  // Output written before a prompt is shown before the window goes idle and moves the focus to the
  // input.
  connect(&Bridge, &TConsoleBridge::InputRequested, this, [this] {
    AppendOutput(Bridge.TakeOutput());
    SetBusy(false);
    Input->setFocus();
  });
  connect(&Bridge, &TConsoleBridge::LineTaken, this, [this] { SetBusy(true); });
  connect(Input, &TConsoleInput::LineEntered, this,
          [this](const QString &line) { Bridge.SubmitLine(line); });
  connect(Input, &TConsoleInput::InterruptPressed, this, &TConsoleWindow::StopRequested);
  connect(StopButton, &QPushButton::clicked, this, &TConsoleWindow::StopRequested);
  connect(CopyAllButton, &QPushButton::clicked, this, &TConsoleWindow::CopyAll);
  connect(SaveButton, &QPushButton::clicked, this, &TConsoleWindow::SaveRequested);
  // The window starts busy until the session first asks for input.
  SetBusy(true);
}

void TConsoleWindow::SetBusy(bool busy) {
  // A line typed ahead is taken at once: the session stays busy.
  if (!busy && Bridge.LinesWaiting() > 0) busy = true;
  // Indicator and button are set on every call, but BusyChanged is sent only on a real change.
  const bool changed = busy != IsBusy;
  IsBusy = busy;
  BusyIndicator->setVisible(busy);
  StopButton->setEnabled(busy);
  if (changed) emit BusyChanged(busy);
}

void TConsoleWindow::CopyAll() {
  QGuiApplication::clipboard()->setText(Transcript());
}

void TConsoleWindow::AppendOutput(const QString &text) {
  if (text.isEmpty()) return;
  QScrollBar *bar = Output->verticalScrollBar();
  // The view follows new text only if it was already at the bottom; a user who scrolled up is not
  // pulled down.
  const bool atBottom = bar->value() == bar->maximum();
  // Inserting at the end continues an unfinished last line, where appending would start a new
  // paragraph.
  QTextCursor end(Output->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  if (atBottom) bar->setValue(bar->maximum());
}

QString TConsoleWindow::Transcript() const {
  return Output->toPlainText();
}

// The last output is drained, and idle is set directly without checking typed-ahead lines.
// Finished makes closeEvent skip the confirmation and leave the bridge's input alone.
void TConsoleWindow::Finish() {
  AppendOutput(Bridge.TakeOutput());
  IsBusy = false;
  BusyIndicator->hide();
  StopButton->setEnabled(false);
  Finished = true;
  close();
}

void TConsoleWindow::closeEvent(QCloseEvent *event) {
  if (!Finished) {
    // When a ConfirmClose callback is set and returns false, the close is refused and the session
    // goes on.
    if (ConfirmClose && !ConfirmClose()) {
      event->ignore();
      return;
    }
    // Closing the console ends its input; the debugger takes that as EXIT.
    Bridge.CloseInput();
    // InputClosed is sent only after the bridge has already woken any waiting ReadLine.
    emit InputClosed();
  }
  event->accept();
}

} // namespace concurro::gui
