// The two panes: the source editor with its line-number gutter and error marks, and the lower
// pane for listings and output, where double-clicking an echoed source line of an error listing
// asks for that line in the editor.
#pragma once
#include <QList>
#include <QPlainTextEdit>
#include <optional>

namespace concurro::gui {

class TConcurroHighlighter;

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

  int GutterWidth() const;
  void PaintGutter(QPaintEvent *event);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void UpdateGutter(const QRect &rect, int dy);
  QWidget *Gutter;
  TConcurroHighlighter *Highlighter;
  QList<QTextEdit::ExtraSelection> ErrorMarks;
};

// The source line of an echo in an error listing: the line holds the line number right-aligned
// in five columns and a blank, and the next line is the marker line beginning " ****".
std::optional<int> EchoedSourceLine(const QString &line, const QString &nextLine);
// Every echoed source line of an error listing, in order.
QList<int> EchoedSourceLines(const QString &listing);

class TOutputPane : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TOutputPane(QWidget *parent = nullptr);

signals:
  void SourceLineRequested(int line);

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace concurro::gui
