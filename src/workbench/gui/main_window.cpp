// The workbench window's construction, its commands and the session it starts.
#include "workbench/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "workbench/gui/about_box.h"
#include "workbench/gui/code_editor.h"
#include "workbench/gui/console_window.h"
#include "workbench/gui/help_window.h"
#include "workbench/gui/icons.h"
#include "workbench/gui/text_files.h"
#include "workbench/gui/timeline_view.h"
#include "workbench/gui/work_folder.h"

namespace concurro::gui {

namespace {

const QString Caption = QStringLiteral("Concurro");
// SaveAs maps FilterIndex 2 to ".txt", so "*.txt" must stay the second entry here.
const QStringList ProgramFilters = {QStringLiteral("*.ccf"), QStringLiteral("*.txt")};
const QStringList OutputFilters = {QStringLiteral("*.txt")};
// Shown by the View commands and Print Output when no session has been run yet.
const QString MustRun = QStringLiteral("Must run a program first!");

// One byte becomes one character, the same 8-bit text the compiler and the session read and write.
QString Text(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// QFile::remove returns false for a file that is not there, so a folder with none of the work
// files is left as it was.
void DeleteWorkFiles(const QString &dir) {
  for (std::string_view name : WindowWorkFiles)
    QFile::remove(QDir(dir).filePath(Text(name)));
}

// The hint is split by SplitHint into the tooltip and the status bar text; an empty hint sets
// neither and an empty shortcut sets none.
QAction *MakeAction(QObject *parent, const char *name, const QString &text, const QString &hint,
                    const QKeySequence &shortcut = {}) {
  auto *action = new QAction(text, parent);
  action->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) {
    const THint parts = SplitHint(hint);
    action->setToolTip(parts.Short);
    action->setStatusTip(parts.Long);
  }
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

} // namespace

// Only the first "|" splits: "Open | Open saved file from disk" gives "Open" and "Open saved file
// from disk", and "|Print source code" gives an empty short part. Without a bar both parts are the
// whole hint.
THint SplitHint(const QString &hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  if (bar < 0) return {hint, hint};
  return {hint.left(bar).trimmed(), hint.mid(bar + 1).trimmed()};
}

// Builds the panes, then the actions, menus and toolbar, then puts the window in its starting
// state. The order matters: BuildActions uses RunPanel's toggle action and the connections further
// down use GraphText1, which BuildActions creates.
TForm1::TForm1(TSessionHooks hooks, std::unique_ptr<TDialogs> dialogs, QWidget *parent)
    : QMainWindow(parent), RichEdit1(new TCodeEditor), RichEdit2(new TOutputPane),
      LowerPane(new QStackedWidget), GraphPage(new QWidget),
      GraphChart(new TChartView(TChartView::TKind::BusyProcessors)),
      Splitter1(new QSplitter(Qt::Vertical)), ToolBar1(new QToolBar(QStringLiteral("Tools"))),
      StatusBar2(new QLabel), WorkFolderLabel(new QLabel), BusyIndicator(new QProgressBar),
      Hooks(std::move(hooks)),
      DialogSeam(dialogs ? std::move(dialogs) : std::make_unique<TSystemDialogs>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Caption);
  setWindowIcon(ProgramIcon());

  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setStatusTip(SplitHint(QStringLiteral("|Source code editor")).Long);
  RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
  RichEdit2->setStatusTip(SplitHint(QStringLiteral("|Error and output editor")).Long);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(7);
  // Neither pane can be dragged down to nothing, so the output pane stays reachable.
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(RichEdit1);
  LowerPane->setObjectName(QStringLiteral("LowerPane"));
  // The output pane is page 0 and the graph page is page 1; ShowGraph and the textChanged
  // connection below switch between them.
  LowerPane->addWidget(RichEdit2);
  GraphPage->setObjectName(QStringLiteral("GraphPage"));
  GraphChart->setObjectName(QStringLiteral("GraphChart"));
  GraphChart->setMinimumHeight(60);
  auto *graphLayout = new QVBoxLayout(GraphPage);
  graphLayout->setContentsMargins(0, 0, 0, 0);
  graphLayout->setSpacing(2);
  graphLayout->addWidget(GraphChart, 1);
  auto *graphRow = new QHBoxLayout;
  graphRow->addWidget(new QLabel(QStringLiteral("The PROFILE graph: busy processors over time")));
  graphRow->addStretch(1);
  auto *showText = new QPushButton(QStringLiteral("Show as text"));
  showText->setObjectName(QStringLiteral("ShowGraphText"));
  graphRow->addWidget(showText);
  graphLayout->addLayout(graphRow);
  LowerPane->addWidget(GraphPage);
  Splitter1->addWidget(LowerPane);
  // Only the editor grows when the window grows; the lower pane keeps the height it was given,
  // starting at 93 pixels.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({600, 93});
  setCentralWidget(Splitter1);

  // The run panel starts hidden; the first stop of a run shows it.
  RunPanel = new TRunPanel(this);
  // RunPanel is made before BuildActions because Timeline1 is its toggle action.
  addDockWidget(Qt::BottomDockWidgetArea, RunPanel);
  RunPanel->hide();
  // The run's lines are numbered as the text was compiled; the editor finds them as they
  // stand now.
  connect(RunPanel, &TRunPanel::LineChosen, this, [this](int line) {
    RichEdit1->GoToCompiledLine(line);
    RichEdit1->setFocus();
  });
  // Polls once a second while a session runs: the panel is redrawn only when the recorder holds
  // more events than were last shown, so an idle second costs only a size check.
  RunRefresh = new QTimer(this);
  RunRefresh->setInterval(1000);
  connect(RunRefresh, &QTimer::timeout, this, [this] {
    if (RunRecorder.Size() != RecordedShown) RefreshRun();
  });

  // BuildMenus and BuildToolBar only add the actions made here, so they must follow it.
  BuildActions();
  BuildMenus();
  BuildToolBar();

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
  StatusBar2->setMinimumWidth(140);
  WorkFolderLabel->setObjectName(QStringLiteral("WorkFolder"));
  WorkFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  WorkFolderLabel->hide();
  statusBar()->addPermanentWidget(WorkFolderLabel);
  // Shown by SetSessionControls only while the session works.
  BusyIndicator->setObjectName(QStringLiteral("BusyIndicator"));
  BusyIndicator->setRange(0, 0); // moves without a measure
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setMaximumWidth(100);
  BusyIndicator->setToolTip(QStringLiteral("The session is working"));
  BusyIndicator->hide();
  statusBar()->addPermanentWidget(BusyIndicator);
  statusBar()->addPermanentWidget(StatusBar2);
  // The status bar's "Line, Col" follows each cursor move in the editor.
  connect(RichEdit1, &QPlainTextEdit::cursorPositionChanged, this, &TForm1::UpdateCursorPosition);
  // The " *" in the caption comes and goes with the document's modified flag.
  connect(RichEdit1->document(), &QTextDocument::modificationChanged, this, &TForm1::UpdateCaption);
  // Choosing a listed error in the lower pane moves the editor to that source position.
  connect(RichEdit2, &TOutputPane::SourcePositionRequested, RichEdit1, &TCodeEditor::GoToListed);
  // Whatever is written to the lower pane shows it again in place of the graph's chart.
  connect(RichEdit2, &QPlainTextEdit::textChanged, this, [this] {
    GraphInPane = false;
    LowerPane->setCurrentWidget(RichEdit2);
  });
  // The button only checks Graph as Text; the toggled handler below does the redrawing.
  connect(showText, &QPushButton::clicked, GraphText1, [this] { GraphText1->setChecked(true); });
  // Toggling has an effect only while the graph is what the lower pane shows; otherwise the choice
  // is kept for the next Graph command.
  connect(GraphText1, &QAction::toggled, this, [this] {
    if (GraphInPane) ShowGraph();
  });

  // The window's start: no file, both panes empty, no session yet, no work files left over
  // from an earlier run in this folder.
  RichEdit1->clear();
  RichEdit2->clear();
  RichEdit1->document()->setModified(false);
  CurrentFile.clear();
  // Removes left-over work files from the folder the program was started in, so View commands
  // cannot show an earlier run's results.
  DeleteWorkFiles(QDir::currentPath());
  // With no session started the View commands answer "Must run a program first!".
  SessionStarted = false;
  SetSessionControls(false);
  UpdateCursorPosition();
  UpdateCaption();
  RichEdit1->setFocus();
}

// The session thread's code holds this window, so the window must outlive it: closing the input
// and interrupting lets the session finish, and wait() blocks until it has.
TForm1::~TForm1() {
  if (SessionThread) {
    StopSession();
    SessionThread->wait();
    delete SessionThread;
    SessionThread = nullptr;
  }
}

// Makes every action with its tooltip, status text and shortcut, gives the toolbar actions their
// images, and connects each action to its command.
void TForm1::BuildActions() {
  New1 = MakeAction(this, "New1", QStringLiteral("&New"), QStringLiteral("Create a new file"),
                    QKeySequence(QStringLiteral("Ctrl+N")));
  Open1 =
      MakeAction(this, "Open1", QStringLiteral("&Open"), QStringLiteral("Open an existing file"),
                 QKeySequence(QStringLiteral("Ctrl+O")));
  Save1 = MakeAction(this, "Save1", QStringLiteral("&Save"), QStringLiteral("Save current file"),
                     QKeySequence(QStringLiteral("Ctrl+S")));
  Saveas1 = MakeAction(this, "Saveas1", QStringLiteral("Save &as"),
                       QStringLiteral("Save current file as"));
  Source1 =
      MakeAction(this, "Source1", QStringLiteral("&Source"), QStringLiteral("|Print source code"));
  Output1 = MakeAction(this, "Output1", QStringLiteral("&Output"),
                       QStringLiteral("|Print errors or output"));
  SaveOutput1 = MakeAction(this, "SaveOutput1", QStringLiteral("Sa&ve Output as"),
                           QStringLiteral("Save output to a file"));
  SaveConsole1 =
      MakeAction(this, "SaveConsole1", QStringLiteral("Save Co&nsole as"),
                 QStringLiteral("Save the debugger window's whole transcript to a file"));
  Exit1 = MakeAction(this, "Exit1", QStringLiteral("&Exit"), QStringLiteral("Exit the application"),
                     QKeySequence(QStringLiteral("Ctrl+F4")));
  Cut1 =
      MakeAction(this, "Cut1", QStringLiteral("&Cut"), {}, QKeySequence(QStringLiteral("Ctrl+X")));
  Copy1 = MakeAction(this, "Copy1", QStringLiteral("C&opy"), {},
                     QKeySequence(QStringLiteral("Ctrl+C")));
  Paste1 = MakeAction(this, "Paste1", QStringLiteral("P&aste"), {},
                      QKeySequence(QStringLiteral("Ctrl+V")));
  Undo1 = MakeAction(this, "Undo1", QStringLiteral("&Undo"), QStringLiteral("|Undo the last edit"),
                     QKeySequence(QStringLiteral("Ctrl+Z")));
  Redo1 = MakeAction(this, "Redo1", QStringLiteral("&Redo"),
                     QStringLiteral("|Redo the edit undone last"),
                     QKeySequence(QStringLiteral("Ctrl+Y")));
  SelectAll1 = MakeAction(this, "SelectAll1", QStringLiteral("Select A&ll"),
                          QStringLiteral("|Select the whole text of the pane in use"),
                          QKeySequence(QStringLiteral("Ctrl+A")));
  Find1 = MakeAction(this, "Find1", QStringLiteral("&Find..."),
                     QStringLiteral("|Find a text in the program"),
                     QKeySequence(QStringLiteral("Ctrl+F")));
  GoToLine1 = MakeAction(this, "GoToLine1", QStringLiteral("&Go to Line..."),
                         QStringLiteral("|Move to a line of the program"),
                         QKeySequence(QStringLiteral("Ctrl+G")));
  NextError1 = MakeAction(this, "NextError1", QStringLiteral("&Next Error"),
                          QStringLiteral("|Move to the next line marked with an error"),
                          QKeySequence(Qt::Key_F8));
  Clear1 = MakeAction(this, "Clear1", QStringLiteral("Cl&ear"),
                      QStringLiteral("Clear all windows but reuse name"),
                      QKeySequence(QStringLiteral("Ctrl+L")));
  Errors1 = MakeAction(this, "Errors1", QStringLiteral("&Errors"),
                       QStringLiteral("|View errors if they exist"), QKeySequence(Qt::Key_F2));
  Results1 = MakeAction(this, "Results1", QStringLiteral("&Results"),
                        QStringLiteral("|View results"), QKeySequence(Qt::Key_F3));
  Graph1 =
      MakeAction(this, "Graph1", QStringLiteral("&Graph"),
                 QStringLiteral("|View the Graph of PROFILE command"), QKeySequence(Qt::Key_F4));
  GraphText1 = MakeAction(this, "GraphText1", QStringLiteral("Graph as &Text"),
                          QStringLiteral("|Show the PROFILE graph as its lines of characters "
                                         "rather than as a chart"));
  GraphText1->setCheckable(true);
  ShowConsole1 = MakeAction(this, "ShowConsole1", QStringLiteral("Show &Console"),
                            QStringLiteral("|Bring the debugger window back in front"),
                            QKeySequence(Qt::Key_F7));
  Compile1 = MakeAction(this, "Compile1", QStringLiteral("&Compile"), {},
                        QKeySequence(QStringLiteral("Ctrl+F9")));
  Stop1 = MakeAction(this, "Stop1", QStringLiteral("&Stop"),
                     QStringLiteral("|Interrupt the running program"),
                     QKeySequence(QStringLiteral("Ctrl+F2")));
  Contents1 = MakeAction(this, "Contents1", QStringLiteral("&Contents"),
                         QStringLiteral("|View Help file"), QKeySequence(Qt::Key_F1));
  About1 =
      MakeAction(this, "About1", QStringLiteral("&About"), QStringLiteral("|About the author"));

  // The toolbar has actions of its own, whose short part of the hint is the tooltip; they share
  // the commands of the menu actions.
  ToolButton1 =
      MakeAction(this, "ToolButton1", QStringLiteral("New"), QStringLiteral("New | New file"));
  ToolButton3 = MakeAction(this, "ToolButton3", QStringLiteral("Open"),
                           QStringLiteral("Open | Open saved file from disk"));
  ToolButton4 = MakeAction(this, "ToolButton4", QStringLiteral("Save"),
                           QStringLiteral("Save | Save file to disk"));
  ToolButton5 = MakeAction(this, "ToolButton5", QStringLiteral("Print"),
                           QStringLiteral("Print | Print file in ASCII format"));
  ToolButton7 = MakeAction(this, "ToolButton7", QStringLiteral("Cut"),
                           QStringLiteral("Cut | Cut selected text"));
  ToolButton8 = MakeAction(this, "ToolButton8", QStringLiteral("Copy"),
                           QStringLiteral("Copy | Copy selected text"));
  ToolButton9 = MakeAction(this, "ToolButton9", QStringLiteral("Paste"),
                           QStringLiteral("Paste | Paste selected text"));
  ToolButton11 = MakeAction(this, "ToolButton11", QStringLiteral("Run"),
                            QStringLiteral("Run | Compile the program using the debugging window"));
  // The dock's own toggle action, so the menu item is checked exactly while the run panel is
  // visible and hides it when chosen again.
  Timeline1 = RunPanel->toggleViewAction();
  Timeline1->setObjectName(QStringLiteral("Timeline1"));
  Timeline1->setText(QStringLiteral("&Timeline"));
  Timeline1->setShortcut(QKeySequence(Qt::Key_F6));
  Timeline1->setStatusTip(
      QStringLiteral("View the timeline, utilization and profile of the last run"));
  ToolButton12 = MakeAction(this, "ToolButton12", QStringLiteral("Timeline"),
                            QStringLiteral("Timeline | View the timeline of the last run"));
  {
    // Three lanes of coloured intervals.
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(1, 2, 9, 3, StateColour(1, palette()));
    p.fillRect(5, 7, 10, 3, StateColour(3, palette()));
    p.fillRect(3, 12, 6, 3, StateColour(2, palette()));
    // Painting is ended before the image becomes an icon.
    p.end();
    ToolButton12->setIcon(QIcon(image));
  }
  // The order matches the Drawers table in icons.cpp; the loop reads exactly ToolbarImageCount
  // entries, so this array must hold eight.
  QAction *buttons[] = {ToolButton1, ToolButton3, ToolButton4, ToolButton5,
                        ToolButton7, ToolButton8, ToolButton9, ToolButton11};
  for (int i = 0; i < ToolbarImageCount; ++i)
    buttons[i]->setIcon(ToolbarIcon(i));

  connect(New1, &QAction::triggered, this, &TForm1::New1Click);
  connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
  connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);
  connect(Saveas1, &QAction::triggered, this, &TForm1::Saveas1Click);
  connect(Source1, &QAction::triggered, this, &TForm1::Source1Click);
  connect(Output1, &QAction::triggered, this, &TForm1::Output1Click);
  connect(SaveOutput1, &QAction::triggered, this, &TForm1::SaveOutput1Click);
  connect(SaveConsole1, &QAction::triggered, this, &TForm1::SaveConsole1Click);
  connect(ShowConsole1, &QAction::triggered, this, &TForm1::ShowConsole1Click);
  connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(Cut1, &QAction::triggered, this, &TForm1::Cut1Click);
  connect(Copy1, &QAction::triggered, this, &TForm1::Copy1Click);
  connect(Paste1, &QAction::triggered, this, &TForm1::Paste1Click);
  connect(Clear1, &QAction::triggered, this, &TForm1::Clear1Click);
  // Undo and Redo act on the editor only, never on the output pane.
  connect(Undo1, &QAction::triggered, RichEdit1, &QPlainTextEdit::undo);
  connect(Redo1, &QAction::triggered, RichEdit1, &QPlainTextEdit::redo);
  // The editor's undo state is combined with the session state, so Undo stays off while a session
  // runs even when the editor has something to undo.
  connect(RichEdit1, &QPlainTextEdit::undoAvailable, Undo1,
          [this](bool available) { Undo1->setEnabled(available && !SessionRunning()); });
  connect(RichEdit1, &QPlainTextEdit::redoAvailable, Redo1,
          [this](bool available) { Redo1->setEnabled(available && !SessionRunning()); });
  Undo1->setEnabled(false);
  Redo1->setEnabled(false);
  // Selects in the output pane only when it has the focus; otherwise in the editor.
  connect(SelectAll1, &QAction::triggered, this, [this] {
    if (focusWidget() == RichEdit2)
      RichEdit2->selectAll();
    else
      RichEdit1->selectAll();
  });
  connect(Find1, &QAction::triggered, this, &TForm1::Find1Click);
  connect(GoToLine1, &QAction::triggered, this, &TForm1::GoToLine1Click);
  connect(NextError1, &QAction::triggered, this, &TForm1::NextError1Click);
  connect(Errors1, &QAction::triggered, this, &TForm1::Errors1Click);
  connect(Results1, &QAction::triggered, this, &TForm1::Results1Click);
  connect(Graph1, &QAction::triggered, this, &TForm1::Graph1Click);
  connect(Compile1, &QAction::triggered, this, &TForm1::Compile1Click);
  connect(Stop1, &QAction::triggered, this, &TForm1::Stop1Click);
  connect(Contents1, &QAction::triggered, this, &TForm1::Contents1Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
  connect(ToolButton1, &QAction::triggered, this, &TForm1::New1Click);
  connect(ToolButton3, &QAction::triggered, this, &TForm1::Open1Click);
  connect(ToolButton4, &QAction::triggered, this, &TForm1::Save1Click);
  // The Print button prints the source, like Print > Source.
  connect(ToolButton5, &QAction::triggered, this, &TForm1::Source1Click);
  connect(ToolButton7, &QAction::triggered, this, &TForm1::Cut1Click);
  connect(ToolButton8, &QAction::triggered, this, &TForm1::Copy1Click);
  connect(ToolButton9, &QAction::triggered, this, &TForm1::Paste1Click);
  // The Run button starts the session, like Compile.
  connect(ToolButton11, &QAction::triggered, this, &TForm1::Compile1Click);
  // Unlike Timeline1, this button only shows the panel and brings it forward; it never hides it.
  connect(ToolButton12, &QAction::triggered, this, [this] {
    RunPanel->show();
    RunPanel->raise();
  });
}

void TForm1::BuildMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  // Adds a top menu with an object name and, when a hint is given, its long part as the status
  // text.
  auto menu = [bar](const char *name, const QString &title, const QString &hint) {
    QMenu *m = bar->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) m->menuAction()->setStatusTip(SplitHint(hint).Long);
    return m;
  };
  QMenu *file = menu("File1", QStringLiteral("&File"), QStringLiteral("File related commands"));
  file->addAction(New1);
  file->addAction(Open1);
  file->addAction(Save1);
  file->addAction(Saveas1);
  QMenu *print = file->addMenu(QStringLiteral("&Print"));
  print->setObjectName(QStringLiteral("Print1"));
  print->menuAction()->setStatusTip(QStringLiteral("Print either of the two windows"));
  print->addAction(Source1);
  print->addAction(Output1);
  file->addAction(SaveOutput1);
  file->addAction(SaveConsole1);
  file->addSeparator();
  file->addAction(Exit1);

  QMenu *edit = menu("Edit1", QStringLiteral("&Edit"), {});
  edit->addAction(Undo1);
  edit->addAction(Redo1);
  edit->addSeparator();
  edit->addAction(Cut1);
  edit->addAction(Copy1);
  edit->addAction(Paste1);
  edit->addAction(Clear1);
  edit->addAction(SelectAll1);
  edit->addSeparator();
  edit->addAction(Find1);
  edit->addAction(GoToLine1);

  QMenu *view = menu("View1", QStringLiteral("&View"), {});
  view->addAction(Errors1);
  view->addAction(NextError1);
  view->addAction(Results1);
  view->addAction(Graph1);
  view->addAction(GraphText1);
  view->addAction(Timeline1);
  view->addSeparator();
  view->addAction(ShowConsole1);

  QMenu *run = menu("Run1", QStringLiteral("&Run"), QStringLiteral("Run the program"));
  run->addAction(Compile1);
  run->addAction(Stop1);

  QMenu *help = menu("Help1", QStringLiteral("&Help"), QStringLiteral("Help topics"));
  help->addAction(Contents1);
  help->addSeparator();
  help->addAction(About1);
}

// A fixed, icon-only toolbar of 16-pixel images.
void TForm1::BuildToolBar() {
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1->addAction(ToolButton1);
  ToolBar1->addAction(ToolButton3);
  ToolBar1->addAction(ToolButton4);
  ToolBar1->addAction(ToolButton5);
  ToolBar1->addSeparator();
  ToolBar1->addAction(ToolButton7);
  ToolBar1->addAction(ToolButton8);
  ToolBar1->addAction(ToolButton9);
  ToolBar1->addSeparator();
  ToolBar1->addAction(ToolButton11);
  ToolBar1->addSeparator();
  ToolBar1->addAction(ToolButton12);
  // Every button gets the same 27 by 24 size; separators are skipped because they have no button.
  for (QAction *action : ToolBar1->actions())
    if (!action->isSeparator()) ToolBar1->widgetForAction(action)->setFixedSize(27, 24);
  addToolBar(Qt::TopToolBarArea, ToolBar1);
}

// "Concurro - file", with " *" while the text has changes not saved.
void TForm1::UpdateCaption() {
  QString caption = Caption;
  if (!CurrentFile.isEmpty()) caption += QStringLiteral(" - ") + CurrentFile;
  // The modified flag is the editor document's, set by edits and cleared by opening and saving.
  if (RichEdit1->document()->isModified()) caption += QStringLiteral(" *");
  setWindowTitle(caption);
}

void TForm1::UpdateCursorPosition() {
  const QTextCursor cursor = RichEdit1->textCursor();
  StatusBar2->setText(QStringLiteral("Line %1, Col %2")
                          .arg(cursor.blockNumber() + 1)
                          .arg(cursor.positionInBlock() + 1));
}

// --- files -------------------------------------------------------------------------------

void TForm1::SetCurrentFile(const QString &path) {
  // The stored name is absolute, so the caption and later saves do not depend on the current
  // folder changing.
  const QFileInfo info(path);
  CurrentFile = info.absoluteFilePath();
  // The work files follow the folder of the file last opened or saved.
  QDir::setCurrent(info.absolutePath());
}

// On failure the error text of WriteTextFile is shown and false lets the caller keep the document
// marked as changed.
bool TForm1::WriteFile(const QString &path, const QString &text) {
  QString error;
  if (WriteTextFile(path, text, error)) return true;
  DialogSeam->Error(this, error);
  return false;
}

// E.g. typing "prog" saves as "prog.ccf": the dialog only checked "prog", so an existing
// "prog.ccf" is asked about here. Answering No cancels the save.
bool TForm1::ConfirmExtendedName(const QString &chosen, const QString &extended) {
  // The dialog asked about overwriting the name that was typed, not about the extended one.
  if (chosen == extended || !QFileInfo::exists(extended)) return true;
  return DialogSeam->Confirm(
      this, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(extended));
}

// A file that cannot be read leaves the window untouched. Otherwise the output pane and error
// marks are cleared, and SessionStarted is reset so the View commands do not show work files of a
// session run on another text.
bool TForm1::OpenPath(const QString &path) {
  QString text, error;
  if (!ReadTextFile(path, text, error)) {
    DialogSeam->Error(this, error);
    return false;
  }
  RichEdit2->clear();
  RichEdit1->setPlainText(text);
  RichEdit1->ClearErrorLines();
  SetCurrentFile(path);
  RichEdit1->document()->setModified(false);
  UpdateCaption();
  SessionStarted = false;
  return true;
}

// A text without a name goes through Save as. Setting the current file again moves the current
// folder back to the file's folder, which is where the next compile looks for its work folder.
TForm1::TSaveResult TForm1::Save() {
  if (CurrentFile.isEmpty()) return SaveAs();
  if (!WriteFile(CurrentFile, RichEdit1->toPlainText())) return TSaveResult::Failed;
  SetCurrentFile(CurrentFile);
  RichEdit1->document()->setModified(false);
  UpdateCaption();
  return TSaveResult::Saved;
}

// An empty text returns NothingToSave without asking for a name, which AskToSave counts as
// success.
TForm1::TSaveResult TForm1::SaveAs() {
  if (RichEdit1->toPlainText().isEmpty()) return TSaveResult::NothingToSave;
  const std::optional<TFileChoice> choice = DialogSeam->SaveFile(this, ProgramFilters, CurrentFile);
  if (!choice || choice->Name.isEmpty()) return TSaveResult::Cancelled;
  QString name = choice->Name;
  // A name not ending in ".ccf" or ".txt" gets the extension of the chosen filter, e.g. "notes"
  // with "*.txt" becomes "notes.txt", and with "*.ccf" or no known filter "notes.ccf".
  const QString extension = name.right(4);
  if (extension != QLatin1String(".ccf") && extension != QLatin1String(".txt"))
    name += choice->FilterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".ccf");
  if (!ConfirmExtendedName(choice->Name, name)) return TSaveResult::Cancelled;
  if (!WriteFile(name, RichEdit1->toPlainText())) return TSaveResult::Failed;
  SetCurrentFile(name);
  RichEdit1->document()->setModified(false);
  UpdateCaption();
  return TSaveResult::Saved;
}

// Yes saves (through Save as when no name is known); a cancelled or failed save stops the
// command, so that the text is never dropped after the user asked to keep it.
bool TForm1::AskToSave(const QString &question) {
  // An unchanged text passes at once, without a question.
  if (!RichEdit1->document()->isModified()) return true;
  switch (DialogSeam->Ask(this, question)) {
  case TAnswer::Cancel: return false;
  case TAnswer::No: return true;
  case TAnswer::Yes: {
    const TSaveResult result = Save();
    return result == TSaveResult::Saved || result == TSaveResult::NothingToSave;
  }
  }
  // Reached only for an answer outside the three values; the command is then stopped.
  return false;
}

void TForm1::New1Click() {
  // Nothing happens while a session runs, since the session compiled this text and the editor is
  // read-only.
  if (SessionRunning() || !AskToSave(QStringLiteral("The text has changed. Save changes?"))) return;
  RichEdit1->clear();
  RichEdit2->clear();
  RichEdit1->ClearErrorLines();
  CurrentFile.clear();
  RichEdit1->document()->setModified(false);
  UpdateCaption();
  RichEdit1->setFocus();
  SessionStarted = false;
}

void TForm1::Open1Click() {
  if (SessionRunning() || !AskToSave(QStringLiteral("The text has been changed. Save changes?")))
    return;
  // The same filters as Save as; a cancel leaves the current text as it is.
  const std::optional<QString> name = DialogSeam->OpenFile(this, ProgramFilters);
  if (!name || name->isEmpty()) return;
  OpenPath(*name);
}

void TForm1::Save1Click() {
  Save();
}

void TForm1::Saveas1Click() {
  SaveAs();
}

// Nothing is asked when the pane is empty. Any name not ending in ".txt" gets ".txt" appended.
void TForm1::SaveOutput1Click() {
  if (RichEdit2->toPlainText().isEmpty()) return;
  const std::optional<TFileChoice> choice = DialogSeam->SaveFile(this, OutputFilters, {});
  if (!choice || choice->Name.isEmpty()) return;
  QString name = choice->Name;
  if (name.right(4) != QLatin1String(".txt")) name += QStringLiteral(".txt");
  if (ConfirmExtendedName(choice->Name, name)) WriteFile(name, RichEdit2->toPlainText());
}

// While a session runs the live console gives the text; afterwards the copy kept by EndSession
// does.
QString TForm1::ConsoleTranscript() const {
  return Console ? Console->Transcript() : LastTranscript;
}

// The transcript is saved byte for byte as the session wrote and read it (one byte per
// character), as a terminal would have shown it.
void TForm1::SaveConsole1Click() {
  const QString text = ConsoleTranscript();
  if (text.isEmpty()) return;
  // The dialogs open over the console while it exists, since Save in the console brings this
  // command there.
  QWidget *parent = Console ? static_cast<QWidget *>(Console) : this;
  const std::optional<TFileChoice> choice = DialogSeam->SaveFile(parent, OutputFilters, {});
  if (!choice || choice->Name.isEmpty()) return;
  QString name = choice->Name;
  if (name.right(4) != QLatin1String(".txt")) name += QStringLiteral(".txt");
  if (!ConfirmExtendedName(choice->Name, name)) return;
  QString error;
  // toLatin1 turns each character back into the byte the session wrote or read, as the comment
  // above says.
  if (!WriteBytesFile(name, text.toLatin1(), error)) DialogSeam->Error(parent, error);
}

// Setting Exiting keeps closeEvent from asking a second time once this question has been answered.
void TForm1::Exit1Click() {
  if (RichEdit1->document()->isModified() && !AskToSave(QStringLiteral("Save before exit?")))
    return;
  Exiting = true;
  close();
}

// Closing the window by any means asks to save a changed text, unless Exit already asked. A
// cancelled or failed save keeps the window open; NothingToSave lets it close.
void TForm1::closeEvent(QCloseEvent *event) {
  if (!Exiting && RichEdit1->document()->isModified()) {
    const TAnswer answer = DialogSeam->Ask(this, QStringLiteral("The text has changed. Save?"));
    if (answer == TAnswer::Cancel) {
      event->ignore();
      return;
    }
    if (answer == TAnswer::Yes) {
      const TSaveResult result = Save();
      if (result == TSaveResult::Cancelled || result == TSaveResult::Failed) {
        event->ignore();
        return;
      }
    }
  }
  // Set before the session check, so the close that EndSession makes later goes through without
  // asking again.
  Exiting = true;
  if (SessionRunning()) {
    // The window closes once the session has given up its thread.
    CloseAfterSession = true;
    // Closing the input ends a session waiting for a line, and the interrupt ends a running
    // program; EndSession then calls close() again.
    StopSession();
    event->ignore();
    return;
  }
  // The help window is its own top-level window, so it is closed here rather than left behind.
  if (Help) Help->close();
  event->accept();
}

// --- edit --------------------------------------------------------------------------------

void TForm1::Cut1Click() {
  // Cut and Paste act on the editor only; the output pane is only read.
  RichEdit1->cut();
}
// Copies from the pane in use: the lower pane when it has the focus, or holds the only
// selection.
void TForm1::Copy1Click() {
  // E.g. with text selected only in the output pane while the editor has the focus, the output
  // pane's selection is copied.
  const bool lower = focusWidget() == RichEdit2 || (RichEdit2->textCursor().hasSelection() &&
                                                    !RichEdit1->textCursor().hasSelection());
  if (lower)
    RichEdit2->copy();
  else
    RichEdit1->copy();
}
void TForm1::Paste1Click() {
  RichEdit1->paste();
}

void TForm1::Clear1Click() {
  // Blocked while a session runs, like the other editing commands.
  if (SessionRunning()) return;
  // An edit like any other, so Undo brings the text back.
  QTextCursor cursor(RichEdit1->document());
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
  // The error marks and the output belong to the old text and go with it.
  RichEdit1->ClearErrorLines();
  RichEdit2->clear();
}

// Looks for the text from the cursor on, and from the top once the end is reached.
void TForm1::Find1Click() {
  // The text searched for last is offered again.
  const std::optional<QString> text =
      DialogSeam->AskText(this, QStringLiteral("Find"), QStringLiteral("Find:"), FindText);
  if (!text || text->isEmpty()) return;
  FindText = *text;
  // find() searches forward from the cursor and selects the match.
  if (RichEdit1->find(FindText)) return;
  const QTextCursor before = RichEdit1->textCursor();
  // Nothing after the cursor, so the search starts again at the top.
  RichEdit1->moveCursor(QTextCursor::Start);
  if (RichEdit1->find(FindText)) return;
  // When the text is nowhere, the cursor and selection go back to where they were before the
  // search.
  RichEdit1->setTextCursor(before);
  DialogSeam->Error(this, QStringLiteral("\"%1\" was not found.").arg(FindText));
}

void TForm1::GoToLine1Click() {
  // Lines are the document's blocks, e.g. a text of 40 lines accepts 1 to 40; the current line is
  // offered as the starting value.
  const int count = RichEdit1->document()->blockCount();
  const std::optional<QString> text = DialogSeam->AskText(
      this, QStringLiteral("Go to Line"), QStringLiteral("Line number (1-%1):").arg(count),
      QString::number(RichEdit1->textCursor().blockNumber() + 1));
  if (!text) return;
  bool ok = false;
  const int line = text->trimmed().toInt(&ok);
  // Text that is not a number, or a number outside 1 to count, is reported and the cursor stays.
  if (!ok || line < 1 || line > count) {
    DialogSeam->Error(this, QStringLiteral("There is no line %1.").arg(text->trimmed()));
    return;
  }
  RichEdit1->GoToLine(line);
}

// The next marked error line below the cursor, or the first one after the last.
void TForm1::NextError1Click() {
  // The marked lines are sorted here so upper_bound can find the first one below the cursor.
  QList<int> lines = RichEdit1->ErrorLines();
  if (lines.isEmpty()) {
    statusBar()->showMessage(QStringLiteral("No line is marked with an error"), 3000);
    return;
  }
  std::sort(lines.begin(), lines.end());
  const int current = RichEdit1->textCursor().blockNumber() + 1;
  const auto next = std::upper_bound(lines.begin(), lines.end(), current);
  RichEdit1->GoToLine(next != lines.end() ? *next : lines.front());
}

// --- view --------------------------------------------------------------------------------

std::optional<QString> TForm1::ViewWorkFile(std::string_view name, const QString &emptyText) {
  // Work files are read from SessionDir, the folder the session used, not from the current folder,
  // so a later Save elsewhere does not change what is shown. The text read is returned, empty for
  // an empty file, so Graph1Click can tell an empty graph from a real one.
  if (!SessionStarted) {
    DialogSeam->Error(this, MustRun);
    return std::nullopt;
  }
  // A work file that is missing or unreadable is an error like any failed load: the pane keeps
  // what it showed. Only an empty file gets the explaining text.
  const QString path = QDir(SessionDir).filePath(Text(name));
  QString text, error;
  if (!ReadTextFile(path, text, error)) {
    DialogSeam->Error(this, error);
    return std::nullopt;
  }
  RichEdit2->setPlainText(text.isEmpty() ? emptyText : text);
  return text;
}

void TForm1::Errors1Click() {
  ViewWorkFile(ErrorWorkFile, QStringLiteral("No Errors"));
}
void TForm1::Results1Click() {
  ViewWorkFile(OutputWorkFile, QStringLiteral("Must use OUTFILE command"));
}
void TForm1::Graph1Click() {
  const std::optional<QString> graph =
      ViewWorkFile(GraphWorkFile, QStringLiteral("Must use PROFILE and GRFILE commands"));
  // The chart is used only when the graph file held text.
  GraphInPane = graph && !graph->isEmpty();
  ShowGraph();
}

// The graph work file's text stays in the pane (for Copy, Save Output as and "Show as text");
// when the profile wrote it and the session's last run was recorded, the chart of that run's
// busy processors is drawn in its place, unless Graph as Text is on.
void TForm1::ShowGraph() {
  if (!GraphInPane) return;
  // With Graph as Text on, an empty recording is used, which sends the pane back to the text.
  const TRunRecording run = GraphText1->isChecked() ? TRunRecording{} : RunRecorder.Snapshot();
  if (run.Events.empty()) {
    LowerPane->setCurrentWidget(RichEdit2);
    return;
  }
  // The chart shows the recorded run of the session, not the characters of the graph file, which
  // stay in the text pane.
  GraphChart->SetRun(run, BuildTimeline(run));
  LowerPane->setCurrentWidget(GraphPage);
}

// --- print -------------------------------------------------------------------------------

void TForm1::PrintText(const QString &text, const QString &jobTitle) {
  // HighResolution prints at the printer's resolution rather than the screen's.
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(jobTitle);
  printer.setCollateCopies(true);
  // A cancelled print dialog prints nothing.
  if (!DialogSeam->Print(this, printer)) return;
  QTextDocument document;
  // The panes' font at 9 points, so the printout keeps its columns.
  QFont font = PaneFont();
  font.setPointSize(9);
  document.setDefaultFont(font);
  document.setPlainText(text);
  document.print(&printer);
  // The state is read after printing, so an error during print is reported too.
  if (printer.printerState() == QPrinter::Error)
    DialogSeam->Error(this, QStringLiteral("The document could not be printed."));
}

void TForm1::Source1Click() {
  if (RichEdit1->toPlainText().isEmpty()) {
    DialogSeam->Error(this, QStringLiteral("Must edit a program first!"));
    return;
  }
  PrintText(RichEdit1->toPlainText(), QStringLiteral("File Contents"));
}

void TForm1::Output1Click() {
  if (RichEdit2->toPlainText().isEmpty()) {
    DialogSeam->Error(this, MustRun);
    return;
  }
  PrintText(RichEdit2->toPlainText(), QStringLiteral("File Output"));
}

// --- session -----------------------------------------------------------------------------

void TForm1::SetSessionControls(bool running) {
  // The editor becomes read-only while a session runs, so the text stays the one compiled; the
  // file and editing commands listed are disabled with it.
  RichEdit1->setReadOnly(running);
  for (QAction *action : {New1, ToolButton1, Open1, ToolButton3, Cut1, ToolButton7, Paste1,
                          ToolButton9, Clear1, Compile1, ToolButton11})
    action->setEnabled(!running);
  // Stop only while the session works: not while it waits at the prompt or for input.
  const bool busy = running && Console && Console->Busy();
  Stop1->setEnabled(busy);
  BusyIndicator->setVisible(busy);
  // Show Console needs a live console; it is off once EndSession has deleted it.
  ShowConsole1->setEnabled(running && Console);
  Undo1->setEnabled(!running && RichEdit1->document()->isUndoAvailable());
  Redo1->setEnabled(!running && RichEdit1->document()->isRedoAvailable());
}

// Checks the text and chooses a work folder, then starts a session on a thread. Old work files and
// error marks are cleared first, so a later failure never shows results of an earlier run.
void TForm1::Compile1Click() {
  if (SessionRunning()) return;
  // The work files go to the program's folder, or to the user's own work folder when that one
  // cannot be written.
  const QString programFolder = QDir::currentPath();
  const TWorkFolder folder = ChooseWorkFolder(programFolder);
  if (!folder.Path.isEmpty()) DeleteWorkFiles(folder.Path);
  RichEdit2->clear();
  RichEdit1->ClearErrorLines();
  const QString text = RichEdit1->toPlainText();
  // The pane has already been cleared, so an empty text leaves both panes empty.
  if (text.isEmpty()) {
    DialogSeam->Error(this, Text(NoTextMessage));
    return;
  }
  // The compiler reads 8-bit characters: one outside that set is shown where it stands rather
  // than turned into another character.
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The first character above 0xFF stops the compile: the cursor is put on it and the box names
    // its line, column and code.
    if (text.at(i).unicode() <= 0xFF) continue;
    QTextCursor at(RichEdit1->document());
    at.setPosition(int(i));
    RichEdit1->setTextCursor(at);
    // A surrogate pair is joined into one code point; the code is shown in upper-case hex with at
    // least four digits, e.g. the euro sign gives "U+20AC".
    const uint code = text.at(i).isHighSurrogate() && i + 1 < text.size()
                          ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                          : text.at(i).unicode();
    DialogSeam->Error(this,
                      QStringLiteral("Line %1, column %2: the character \"%3\" (U+%4) is "
                                     "not one of the 8-bit characters a program is "
                                     "written in. Replace it, then compile again.")
                          .arg(at.blockNumber() + 1)
                          .arg(at.positionInBlock() + 1)
                          .arg(QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1),
                               QString::number(code, 16).toUpper().rightJustified(4, '0')));
    return;
  }
  // The folder error is reported only after the text passed its checks.
  if (folder.Path.isEmpty()) {
    DialogSeam->Error(this, folder.Error);
    return;
  }
  SessionStarted = true;
  SessionDir = folder.Path;
  // The label appears only when the work files are kept away from the program's folder.
  WorkFolderLabel->setVisible(folder.ElsewhereThanProgram);
  if (folder.ElsewhereThanProgram) {
    WorkFolderLabel->setText(
        QStringLiteral("Work files: %1").arg(QDir::toNativeSeparators(SessionDir)));
    WorkFolderLabel->setToolTip(
        QStringLiteral("%1 cannot be written, so the work files are kept in %2; INFILE still "
                       "reads inwks.txt from %1.")
            .arg(QDir::toNativeSeparators(programFolder), QDir::toNativeSeparators(SessionDir)));
  }
  // Keeps the line numbering as compiled, so the run panel's lines can be found again after the
  // text changes.
  RichEdit1->MarkCompiledLines();
  // The program's folder is passed for input only when the work files go elsewhere; otherwise an
  // empty name is passed.
  StartSession(ToSessionText(text), folder.ElsewhereThanProgram ? programFolder : QString());
}

// The bridge is owned here; the console is a child of the window. Both live until EndSession,
// which runs on the window thread once the session thread has finished.
void TForm1::StartSession(const std::string &text, const QString &inputFolder) {
  Bridge = std::make_unique<TConsoleBridge>();
  Console = new TConsoleWindow(*Bridge, this);
  Console->setWindowTitle(Text(ConsoleTitle));
  connect(Console, &TConsoleWindow::StopRequested, this, &TForm1::Stop1Click);
  connect(Console, &TConsoleWindow::InputClosed, this, [this] {
    if (Hooks.Interrupt) Hooks.Interrupt();
  });
  // Each change of the console's busy state refreshes Stop, the busy indicator and the other
  // controls.
  connect(Console, &TConsoleWindow::BusyChanged, this, [this] { SetSessionControls(true); });
  connect(Console, &TConsoleWindow::SaveRequested, this, &TForm1::SaveConsole1Click);
  // Asked by the console when the user closes it while the session runs; answering No keeps the
  // console open.
  Console->ConfirmClose = [this] {
    return DialogSeam->Confirm(Console, QStringLiteral("The session is still running. Closing "
                                                       "the debugger window ends it. Close it?"));
  };
  // A result left from the previous session cannot be read for this one.
  SessionResult.reset();
  SetSessionControls(true);

  // The thread gets a plain pointer; it stays valid because Bridge is reset only after EndSession
  // has waited for the thread.
  TConsoleBridge *bridge = Bridge.get();
  const std::filesystem::path dir = SessionDir.toStdString();
  TSessionOptions options;
  options.Recorder = &RunRecorder;
  if (!inputFolder.isEmpty()) options.InputFolder = inputFolder.toStdString();
  // Called on the session thread when a run stops; the queued call moves RefreshRun to the window
  // thread, where the widgets may be touched.
  options.RunStopped = [this] {
    QMetaObject::invokeMethod(
        this, [this] { RefreshRun(); }, Qt::QueuedConnection);
  };
  RunRefresh->start();
  // The thread works on copies of the text, hooks, folder and options. CompileWith is preferred,
  // as it also takes the options; with neither hook the result stays default-built, and any
  // exception becomes a failed compile.
  SessionThread = QThread::create(
      [this, compile = Hooks.Compile, compileWith = Hooks.CompileWith, text, bridge, dir, options] {
        TCompileResult result;
        try {
          if (compileWith)
            result = compileWith(text, *bridge, dir, options);
          else if (compile)
            result = compile(text, *bridge, dir);
        } catch (...) {
          result.Outcome = TCompileOutcome::Failed;
        }
        // Written on the session thread; EndSession reads it only after wait() has returned.
        SessionResult = std::move(result);
      });
  // Queued, so EndSession runs on the window thread after the thread has ended.
  connect(SessionThread, &QThread::finished, this, &TForm1::EndSession, Qt::QueuedConnection);
  // Placed before it is shown, so it first appears where it belongs.
  PlaceConsole();
  Console->show();
  // Started after the finished connection is made, so even a session that ends at once reaches
  // EndSession.
  SessionThread->start();
}

// RecordedShown is updated even when there is nothing to show, so the timer does not refresh again
// for the same count.
void TForm1::RefreshRun() {
  const TRunRecording run = RunRecorder.Snapshot();
  RecordedShown = run.Events.size();
  if (run.Events.empty()) return;
  RunPanel->SetRun(run);
  RunPanel->show();
}

void TForm1::EndSession() {
  // Returns at once when no session is running, e.g. when the destructor has already ended it.
  if (!SessionThread) return;
  RunRefresh->stop();
  SessionThread->wait();
  delete SessionThread;
  SessionThread = nullptr;
  // Deleting the console at once also drops any of its queued events, which would reach the
  // bridge after it is gone.
  Console->Finish();
  // Kept so Save Console as still works after the console is gone.
  LastTranscript = Console->Transcript();
  delete Console;
  Console = nullptr;
  Bridge.reset();
  SetSessionControls(false);

  // With no result stored, a default-built one is used.
  const TCompileResult result = SessionResult.value_or(TCompileResult{});
  // The same text as FailureReport gives the terminal (the window is built without the
  // session's code, which it reaches through its compile hook).
  if (result.Outcome == TCompileOutcome::Failed) {
    // E.g. when the compiler stopped with cause "x" the report is the failure message, a line
    // break and "x"; otherwise the cause alone, or the failure message when there is no cause.
    const std::string report =
        result.CompilerStopped
            ? std::string(FailureMessage) + (result.Cause.empty() ? "" : "\n" + result.Cause)
        : result.Cause.empty() ? std::string(FailureMessage)
                               : result.Cause;
    DialogSeam->Error(this, Text(report));
    LoadErrorListing();
    // The cause stays in view under the listing once the box is closed.
    RichEdit2->appendPlainText(Text(report));
  } else {
    LoadErrorListing();
  }
  // Lines are marked from the listing in the output pane, so the marking must follow
  // LoadErrorListing.
  if (result.Outcome != TCompileOutcome::NoErrors)
    RichEdit1->SetListedErrors(ListedErrors(RichEdit2->toPlainText()));
  if (!CloseAfterSession) RichEdit1->setFocus();
  emit SessionFinished();
  // close() runs closeEvent again; Exiting is already set, so the window closes without a
  // question.
  if (CloseAfterSession) close();
}

// A session that failed before it created "errorwks.txt" (a folder that cannot be written, say)
// leaves the pane empty with an error box, rather than claiming "No Errors".
void TForm1::LoadErrorListing() {
  // Reads the error work file from the session's folder; an empty file shows "No Errors".
  QString text, error;
  const QString path = QDir(SessionDir).filePath(Text(ErrorWorkFile));
  if (!ReadTextFile(path, text, error)) {
    DialogSeam->Error(this, error);
    return;
  }
  RichEdit2->setPlainText(text.isEmpty() ? QStringLiteral("No Errors") : text);
}

// Both steps are needed: closing the input ends a session that waits for a line, and the interrupt
// ends one that is running a program.
void TForm1::StopSession() {
  if (Bridge) Bridge->CloseInput();
  if (Hooks.Interrupt) Hooks.Interrupt();
}

// Only interrupts a working session; unlike StopSession it leaves the input open, so the session
// can go on taking lines.
void TForm1::Stop1Click() {
  if (SessionRunning() && Console && Console->Busy() && Hooks.Interrupt) Hooks.Interrupt();
}

// Beside the editor, within the free area of the main window's screen.
void TForm1::PlaceConsole() {
  // The editor's rectangle is taken in screen coordinates. The frame margins are the differences
  // between the window's outer and inner edges, e.g. an inner left of 8 and an outer left of 0
  // give a left margin of 8.
  const QScreen *at = screen();
  if (!Console || !at) return;
  const QRect editor(RichEdit1->mapToGlobal(QPoint(0, 0)), RichEdit1->size());
  const QRect inner = geometry(), outer = frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  Console->setGeometry(ConsolePlacement(Console->size(), editor, at->availableGeometry(), frame));
}

// Brings the console back: out of the minimized state, in front, with the input line ready;
// placed again when it is no longer on its screen.
void TForm1::ShowConsole1Click() {
  if (!Console) return;
  const QScreen *at = Console->screen();
  // It is placed again only when no part of it lies on its screen's free area.
  if (at && !at->availableGeometry().intersects(Console->frameGeometry())) PlaceConsole();
  // Clears only the minimized bit, so a maximized console stays maximized.
  Console->setWindowState(Console->windowState() & ~Qt::WindowMinimized);
  Console->show();
  Console->raise();
  Console->activateWindow();
  Console->Input->setFocus();
}

// --- help --------------------------------------------------------------------------------

void TForm1::Contents1Click() {
  // The help window is made on first use and kept; each Contents shows the main topic again.
  if (!Help) Help = new THelpWindow(this);
  Help->ShowTopic(QString::fromLatin1(THelpWindow::MainTopic));
  Help->show();
  Help->raise();
  Help->activateWindow();
}

void TForm1::About1Click() {
  // Shown through the dialog seam, so tests can answer it.
  TAboutBox box(this);
  DialogSeam->ShowModal(box);
}

} // namespace concurro::gui
