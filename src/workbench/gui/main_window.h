// The workbench window, TForm1: the source editor above the lower pane for listings and output,
// the menus, the toolbar and the status line; it loads, saves and prints program files, runs a
// compile-and-run session off the window thread with its console window, and shows the work
// files that the session leaves behind.
#pragma once
#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "machine/recorder.h"
#include "workbench/gui/dialogs.h"
#include "workbench/session.h"

class QAction;
class QLabel;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QThread;
class QTimer;
class QToolBar;

namespace concurro::gui {

class TCodeEditor;
class TOutputPane;
class TConsoleBridge;
class TConsoleWindow;
class THelpWindow;
class TRunPanel;
class TChartView;

// How the window reaches the session: the Compile command, and the interrupt that stops a
// running program (as Ctrl+C does on the terminal). The interrupt may be empty.
struct TSessionHooks {
  std::function<TCompileResult(std::string_view, TConsole &, const std::filesystem::path &)>
      Compile;
  std::function<void()> Interrupt;
  // When set, used instead of Compile: the options carry the window's run recorder and its
  // call at every stop of a run, so that the run panel draws the runs.
  std::function<TCompileResult(std::string_view, TConsole &, const std::filesystem::path &,
                               const TSessionOptions &)>
      CompileWith;
};

// The work files that the window deletes before every session, in this order.
inline constexpr std::string_view WindowWorkFiles[] = {ErrorWorkFile, SourceWorkFile,
                                                       OutputWorkFile, GraphWorkFile};

// A hint "short|long": the short part is the tooltip, the long part goes to the status line;
// a hint without "|" is both.
struct THint {
  QString Short, Long;
};
THint SplitHint(const QString &hint);

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  explicit TForm1(TSessionHooks hooks, std::unique_ptr<TDialogs> dialogs = nullptr,
                  QWidget *parent = nullptr);
  ~TForm1() override;

  TCodeEditor *RichEdit1;
  TOutputPane *RichEdit2;
  // The lower pane: RichEdit2, or in its place the chart of busy processors over time that
  // View > Graph draws when the run had the profile on (GraphText1 shows the graph as text).
  QStackedWidget *LowerPane;
  QWidget *GraphPage;
  TChartView *GraphChart;
  QSplitter *Splitter1;
  QToolBar *ToolBar1;
  QLabel *StatusBar2;
  // In the status line while the last session's work files are in the user's work folder
  // because the program's folder cannot be written; hidden otherwise.
  QLabel *WorkFolderLabel;
  // In the status line while the session works (compiling, or a program running).
  QProgressBar *BusyIndicator;

  QAction *New1, *Open1, *Save1, *Saveas1, *Source1, *Output1, *SaveOutput1, *SaveConsole1, *Exit1;
  QAction *Cut1, *Copy1, *Paste1, *Clear1;
  QAction *Undo1, *Redo1, *SelectAll1, *Find1, *GoToLine1, *NextError1;
  QAction *Errors1, *Results1, *Graph1, *GraphText1, *ShowConsole1;
  QAction *Compile1, *Stop1;
  QAction *Contents1, *About1;
  QAction *ToolButton1, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton7, *ToolButton8,
      *ToolButton9, *ToolButton11;
  // The run panel (timeline, charts, summary), docked below the editor; Timeline1 shows it.
  TRunPanel *RunPanel;
  QAction *Timeline1, *ToolButton12;

  // The current file name, absolute; empty when no file was opened or saved.
  QString FileName() const { return CurrentFile; }
  bool HasRun() const { return SessionStarted; }
  // The folder of the last session's work files.
  QString WorkFolder() const { return SessionDir; }
  bool SessionRunning() const { return SessionThread != nullptr; }
  TConsoleWindow *ConsoleWindow() const { return Console; }
  // The debugger window's transcript: the open one's, else the last session's.
  QString ConsoleTranscript() const;
  THelpWindow *HelpWindow() const { return Help; }
  TDialogs &Dialogs() const { return *DialogSeam; }

  // Loads a program file into the editor (Open without its questions). False, with an error
  // box, when the file cannot be read; the window then stays as it was.
  bool OpenPath(const QString &path);

  // The recorder of the session's runs, which the run panel draws.
  TRunRecorder &Recorder() { return RunRecorder; }
  // Draws what the recorder holds now (at every stop, and while a run goes on).
  void RefreshRun();

public slots:
  void New1Click();
  void Open1Click();
  void Save1Click();
  void Saveas1Click();
  void Source1Click();
  void Output1Click();
  void SaveOutput1Click();
  void SaveConsole1Click();
  void Exit1Click();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  void Clear1Click();
  void Find1Click();
  void GoToLine1Click();
  void NextError1Click();
  void Errors1Click();
  void Results1Click();
  void Graph1Click();
  void ShowConsole1Click();
  void Compile1Click();
  void Stop1Click();
  void Contents1Click();
  void About1Click();

signals:
  void SessionFinished();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  enum class TSaveResult { Saved, NothingToSave, Cancelled, Failed };
  TSaveResult Save();
  TSaveResult SaveAs();
  bool WriteFile(const QString &path, const QString &text);
  bool AskToSave(const QString &question);
  bool ConfirmExtendedName(const QString &chosen, const QString &extended);
  void SetCurrentFile(const QString &path);
  // Shows a work file in the lower pane and gives its text; nothing when it cannot be shown.
  std::optional<QString> ViewWorkFile(std::string_view name, const QString &emptyText);
  void ShowGraph();
  void LoadErrorListing();
  void PrintText(const QString &text, const QString &jobTitle);
  void StartSession(const std::string &text, const QString &inputFolder);
  void EndSession();
  void StopSession();
  void SetSessionControls(bool running);
  void PlaceConsole();
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void UpdateCursorPosition();
  void UpdateCaption();

  TSessionHooks Hooks;
  std::unique_ptr<TDialogs> DialogSeam;
  QString CurrentFile;
  bool SessionStarted = false; // HasRun
  QString SessionDir;          // where the last session left its work files
  bool Exiting = false;        // the questions are answered; close without asking
  bool CloseAfterSession = false;
  std::unique_ptr<TConsoleBridge> Bridge;
  TConsoleWindow *Console = nullptr;
  QThread *SessionThread = nullptr;
  std::optional<TCompileResult> SessionResult;
  THelpWindow *Help = nullptr;
  TRunRecorder RunRecorder;
  QTimer *RunRefresh = nullptr;
  size_t RecordedShown = 0;
  bool GraphInPane = false; // the lower pane holds the graph work file's text
  QString FindText;         // what Find looked for last
  QString LastTranscript;   // the console's text when the last session ended
};

} // namespace concurro::gui
