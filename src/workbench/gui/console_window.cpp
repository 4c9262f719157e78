// The console window and its bridge to the session thread.
#include "workbench/gui/console_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "workbench/gui/code_editor.h"
#include "workbench/gui/icons.h"

namespace concurro::gui {

// A bounded transcript keeps a runaway program from eating the memory of the window.
constexpr int ConsoleBlockLimit = 20000;

bool TConsoleBridge::ReadLine(std::string &line) {
  emit InputRequested();
  std::unique_lock lock(Mutex);
  LineArrived.wait(lock, [this] { return !Lines.empty() || InputClosed; });
  if (Lines.empty()) return false;
  line = std::move(Lines.front());
  Lines.pop_front();
  return true;
}

void TConsoleBridge::Write(std::string_view text) {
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
    const QByteArray bytes = line.toLatin1();
    Lines.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  LineArrived.notify_one();
}

void TConsoleBridge::CloseInput() {
  {
    std::lock_guard lock(Mutex);
    InputClosed = true;
  }
  LineArrived.notify_all();
}

QString TConsoleBridge::TakeOutput() {
  std::string text;
  {
    std::lock_guard lock(Mutex);
    text.swap(Pending);
    OutputAnnounced = false;
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

TConsoleInput::TConsoleInput(QWidget *parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::returnPressed, this, [this] {
    const QString line = text();
    if (!line.isEmpty() && (Entered.isEmpty() || Entered.last() != line)) Entered << line;
    HistoryIndex = static_cast<int>(Entered.size());
    Draft.clear();
    clear();
    emit LineEntered(line);
  });
}

void TConsoleInput::Recall(int index) {
  if (HistoryIndex == Entered.size()) Draft = text();
  HistoryIndex = index;
  setText(index == Entered.size() ? Draft : Entered[index]);
}

void TConsoleInput::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Up) {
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

TConsoleWindow::TConsoleWindow(TConsoleBridge &bridge, QWidget *parent)
    : QWidget(parent, Qt::Window), Output(new QPlainTextEdit(this)), Input(new TConsoleInput(this)),
      StopButton(new QPushButton(QStringLiteral("&Stop"), this)), Bridge(bridge) {
  setObjectName(QStringLiteral("ConsoleWindow"));
  setWindowIcon(ProgramIcon());
  Output->setObjectName(QStringLiteral("ConsoleOutput"));
  Output->setReadOnly(true);
  Output->setFont(PaneFont());
  Output->setLineWrapMode(QPlainTextEdit::NoWrap);
  Output->setMaximumBlockCount(ConsoleBlockLimit);
  Output->setFocusPolicy(Qt::ClickFocus);
  Input->setObjectName(QStringLiteral("ConsoleInput"));
  Input->setFont(PaneFont());
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setToolTip(QStringLiteral("Interrupt the running program (Ctrl+C)"));
  StopButton->setFocusPolicy(Qt::NoFocus);

  auto *inputRow = new QHBoxLayout;
  inputRow->addWidget(new QLabel(QStringLiteral("Input:"), this));
  inputRow->addWidget(Input, 1);
  inputRow->addWidget(StopButton);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Output, 1);
  layout->addLayout(inputRow);

  const QFontMetrics metrics(PaneFont());
  resize(metrics.horizontalAdvance(QLatin1Char('M')) * 84, metrics.lineSpacing() * 28);

  connect(&Bridge, &TConsoleBridge::OutputAvailable, this,
          [this] { AppendOutput(Bridge.TakeOutput()); });
  connect(&Bridge, &TConsoleBridge::TitleChanged, this, &QWidget::setWindowTitle);
  connect(&Bridge, &TConsoleBridge::InputRequested, this, [this] {
    AppendOutput(Bridge.TakeOutput());
    Input->setFocus();
  });
  connect(Input, &TConsoleInput::LineEntered, this, [this](const QString &line) {
    AppendOutput(Bridge.TakeOutput());
    AppendOutput(line + QLatin1Char('\n'));
    Bridge.SubmitLine(line);
  });
  connect(Input, &TConsoleInput::InterruptPressed, this, &TConsoleWindow::StopRequested);
  connect(StopButton, &QPushButton::clicked, this, &TConsoleWindow::StopRequested);
}

void TConsoleWindow::AppendOutput(const QString &text) {
  if (text.isEmpty()) return;
  QScrollBar *bar = Output->verticalScrollBar();
  const bool atBottom = bar->value() == bar->maximum();
  QTextCursor end(Output->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  if (atBottom) bar->setValue(bar->maximum());
}

QString TConsoleWindow::Transcript() const {
  return Output->toPlainText();
}

void TConsoleWindow::Finish() {
  AppendOutput(Bridge.TakeOutput());
  Finished = true;
  close();
}

void TConsoleWindow::closeEvent(QCloseEvent *event) {
  if (!Finished) {
    // Closing the console ends its input; the debugger takes that as EXIT.
    Bridge.CloseInput();
    emit InputClosed();
  }
  event->accept();
}

} // namespace concurro::gui
