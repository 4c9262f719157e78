// The two panes: the source editor with its line-number gutter and error marks, and the lower
// pane for listings and output, where double-clicking an echoed source line of an error listing
// (or its marker line) asks for that line and the marked column in the editor.
#pragma once
#include <QList>
#include <QPlainTextEdit>
#include <optional>

namespace concurro::gui {

class TConcurroHighlighter;

// An error that a listing marks: the echoed source line (counted from 1) and the source columns
// (counted from 0) of its "^" marks. The echo puts 6 characters before the text of the line, so
// a mark's source column is its column in the marker line less 6.
struct TListedError {
  int Line = 0;
  QList<int> Columns;
};

// A place in the source that a listing points to; Column is -1 when the line has no mark.
struct TSourcePosition {
  int Line = 0;
  int Column = -1;
};

// The font of both panes: bold, fixed pitch, 15 pixels.
QFont PaneFont();

class TCodeEditor : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TCodeEditor(QWidget *parent = nullptr);

  // Marks whole source lines (counted from 1); numbers outside the text are ignored.
  void SetErrorLines(const QList<int> &lines);
  void ClearErrorLines();
  // The marked lines as they stand now (the marks move with edits above them).
  QList<int> ErrorLines() const;
  void GoToLine(int line);

  // Marks the lines of a listing's errors, as SetErrorLines does, and remembers the place each
  // mark points to, so that GoToListed finds it however the text was edited since.
  void SetListedErrors(const QList<TListedError> &errors);
  // Moves to a line and column of the listing: to where that text stands now when it was
  // listed, else to the line and column as numbered. Column -1: the start of the line.
  void GoToListed(int line, int column);

  // Remembers where every line of the text stands as it is compiled, so that a line of the run
  // (numbered as compiled) is found however the text was edited since. ClearErrorLines forgets.
  void MarkCompiledLines();
  // Moves to the start of a line numbered as compiled: where it stands now when the lines were
  // marked, else to that line as numbered now.
  void GoToCompiledLine(int line);

  int GutterWidth() const;
  void PaintGutter(QPaintEvent *event);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void UpdateGutter(const QRect &rect, int dy);
  QWidget *Gutter;
  TConcurroHighlighter *Highlighter;
  QList<QTextEdit::ExtraSelection> ErrorMarks;
  struct TTracked {
    int Line, Column; // as listed; Column -1 for the line's start
    QTextCursor At;   // follows the edits
  };
  QList<TTracked> Tracked;
  QList<QTextCursor> CompiledLines; // at the start of each compiled line, following the edits
};

// The source line of an echo in an error listing: the line holds the line number right-aligned
// in five columns and a blank, and the next line is the marker line beginning " ****".
std::optional<int> EchoedSourceLine(const QString &line, const QString &nextLine);
// Every echoed line of an error listing with the columns of its marks, in order.
QList<TListedError> ListedErrors(const QString &listing);
// Where a double-click at `column` of the listing line `line` (between `previous` and `next`)
// leads: on an echoed line or on its marker line, that source line at the mark nearest the
// column (the first of two as near).
std::optional<TSourcePosition> ListingPosition(const QString &previous, const QString &line,
                                               const QString &next, int column);

class TOutputPane : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TOutputPane(QWidget *parent = nullptr);

signals:
  void SourcePositionRequested(int line, int column);

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace concurro::gui
