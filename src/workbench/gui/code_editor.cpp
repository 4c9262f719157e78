// The source editor, its gutter, and the lower pane.
#include "workbench/gui/code_editor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>

#include "workbench/gui/highlighter.h"

namespace concurro::gui {

namespace {

// Pale red fills the whole width of each marked line; PaintGutter also draws those lines' numbers
// in red.
const QColor ErrorLineColour(255, 220, 220);

// TGutter sits over the editor's left viewport margin and leaves its width and painting to the
// editor; resizeEvent sets its geometry, so the height in sizeHint is 0.
class TGutter : public QWidget {
public:
  explicit TGutter(TCodeEditor *editor) : QWidget(editor), Editor(editor) {}
  QSize sizeHint() const override { return QSize(Editor->GutterWidth(), 0); }

protected:
  void paintEvent(QPaintEvent *event) override { Editor->PaintGutter(event); }

private:
  TCodeEditor *Editor;
};

// Both panes share these settings. Without wrapping, a listing's marker line keeps its "^" marks
// under the columns they point to. Tab is inserted as text instead of moving the focus.
void SetupPane(QPlainTextEdit &pane) {
  pane.setFont(PaneFont());
  pane.setLineWrapMode(QPlainTextEdit::NoWrap);
  pane.setWordWrapMode(QTextOption::NoWrap);
  pane.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane.setTabChangesFocus(false);
}

} // namespace

QFont PaneFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The first of these families that is installed replaces the system fixed font; if none is, the
  // system font is kept.
  for (const char *family : {"DejaVu Sans Mono", "Liberation Mono", "Courier New", "Monospace"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      font.setFamily(QString::fromLatin1(family));
      break;
    }
  }
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setBold(true);
  font.setPixelSize(15);
  return font;
}

TCodeEditor::TCodeEditor(QWidget *parent)
    : QPlainTextEdit(parent), Gutter(new TGutter(this)),
      Highlighter(new TConcurroHighlighter(document())) {
  SetupPane(*this);
  // The margin follows the line count, but since GutterWidth shows at least 3 digits it only grows
  // once the text reaches 1000 lines.
  connect(this, &QPlainTextEdit::blockCountChanged, this,
          [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
  // updateRequest arrives on scrolling and repaints, and UpdateGutter keeps the numbers in step
  // with the text.
  connect(this, &QPlainTextEdit::updateRequest, this, &TCodeEditor::UpdateGutter);
  setViewportMargins(GutterWidth(), 0, 0, 0);
}

// The width is 10 pixels plus one '9' per digit of the line count, with at least 3 digits. For
// example, 42 lines gives 3 digits and 12345 lines gives 5.
int TCodeEditor::GutterWidth() const {
  int digits = 1;
  for (int count = qMax(1, blockCount()); count >= 10; count /= 10)
    ++digits;
  digits = qMax(digits, 3);
  return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void TCodeEditor::UpdateGutter(const QRect &rect, int dy) {
  // A nonzero dy means the text scrolled, so the gutter's pixels move by the same amount;
  // otherwise only the band that changed is repainted.
  if (dy != 0)
    Gutter->scroll(0, dy);
  else
    Gutter->update(0, rect.y(), Gutter->width(), rect.height());
}

void TCodeEditor::resizeEvent(QResizeEvent *event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  // The gutter fills the left margin that setViewportMargins keeps free beside the viewport.
  Gutter->setGeometry(QRect(area.left(), area.top(), GutterWidth(), area.height()));
}

void TCodeEditor::PaintGutter(QPaintEvent *event) {
  QPainter painter(Gutter);
  painter.fillRect(event->rect(), QColor(236, 236, 240));
  // The marked lines are worked out once per paint, because each call walks every mark.
  const QList<int> errors = ErrorLines();
  QTextBlock block = firstVisibleBlock();
  // The walk starts from the first visible block in viewport coordinates and stops below the
  // damaged rectangle; each block's top is the previous block's bottom.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  painter.setFont(font());
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible() && bottom >= event->rect().top()) {
      const int line = block.blockNumber() + 1;
      painter.setPen(errors.contains(line) ? QColor(200, 0, 0) : QColor(120, 120, 130));
      painter.drawText(0, top, Gutter->width() - 5, fontMetrics().height(), Qt::AlignRight,
                       QString::number(line));
    }
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
  }
}

// Replaces all marks and also drops the tracked listing places, so a later GoToListed falls back
// to plain numbering. Repeated numbers give repeated marks, and ErrorLines reports each line once.
void TCodeEditor::SetErrorLines(const QList<int> &lines) {
  ErrorMarks.clear();
  Tracked.clear();
  for (int line : lines) {
    if (line < 1 || line > document()->blockCount()) continue;
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(ErrorLineColour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    // A cursor at the block's start moves with edits, so the mark stays on its line when lines are
    // inserted or removed above it.
    mark.cursor = QTextCursor(document()->findBlockByNumber(line - 1));
    ErrorMarks << mark;
  }
  setExtraSelections(ErrorMarks);
  Gutter->update();
}

void TCodeEditor::ClearErrorLines() {
  SetErrorLines({});
  CompiledLines.clear();
}

QList<int> TCodeEditor::ErrorLines() const {
  QList<int> lines;
  for (const QTextEdit::ExtraSelection &mark : ErrorMarks) {
    const int line = mark.cursor.block().blockNumber() + 1;
    if (!lines.contains(line)) lines << line;
  }
  return lines;
}

void TCodeEditor::GoToLine(int line) {
  if (line < 1 || line > document()->blockCount()) return;
  setTextCursor(QTextCursor(document()->findBlockByNumber(line - 1)));
  centerCursor();
  setFocus();
}

void TCodeEditor::SetListedErrors(const QList<TListedError> &errors) {
  QList<int> lines;
  for (const TListedError &error : errors)
    lines << error.Line;
  SetErrorLines(lines);
  for (const TListedError &error : errors) {
    const QTextBlock block = document()->findBlockByNumber(error.Line - 1);
    // Lines outside the text have no valid block and are not tracked.
    if (error.Line < 1 || !block.isValid()) continue;
    // Each listed line gets an entry with column -1 for its start, then one entry for each of its
    // marks.
    Tracked.append({error.Line, -1, QTextCursor(block)});
    for (int column : error.Columns) {
      QTextCursor at(block);
      // The column is capped at the block's last position before its separator; for "abc" (length
      // 4), column 10 lands after the "c".
      at.setPosition(block.position() + qMin(column, block.length() - 1));
      Tracked.append({error.Line, column, at});
    }
  }
}

void TCodeEditor::MarkCompiledLines() {
  CompiledLines.clear();
  CompiledLines.reserve(document()->blockCount());
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    CompiledLines.append(QTextCursor(block));
}
void TCodeEditor::GoToCompiledLine(int line) {
  // Lines beyond what was marked, including the case where nothing was marked, use today's
  // numbering.
  if (line < 1 || line > CompiledLines.size()) {
    GoToLine(line);
    return;
  }
  // A line deleted since has its cursor where it was: the start of the line that followed.
  setTextCursor(QTextCursor(CompiledLines[line - 1].block()));
  centerCursor();
  setFocus();
}
void TCodeEditor::GoToListed(int line, int column) {
  QTextCursor target;
  bool exact = false;
  // An entry matching both line and column wins at once. Otherwise the line's -1 entry gives where
  // the line stands now. With no entry at all, the line is taken as numbered now, and a line out
  // of range leaves the cursor where it is.
  for (const TTracked &tracked : Tracked) {
    if (tracked.Line != line) continue;
    if (tracked.Column == column) {
      target = tracked.At;
      exact = true;
      break;
    }
    if (tracked.Column == -1) target = tracked.At; // the line as it stands now
  }
  QTextBlock block;
  if (!target.isNull())
    block = target.block();
  else if (line >= 1 && line <= document()->blockCount())
    block = document()->findBlockByNumber(line - 1);
  else
    return;
  // Without an exact match the cursor goes to the line's start and then to the column, capped at
  // the line's end; columns -1 and 0 stay at the start.
  if (!exact) {
    target = QTextCursor(block);
    if (column > 0) target.setPosition(block.position() + qMin(column, block.length() - 1));
  }
  setTextCursor(target);
  centerCursor();
  setFocus();
}

std::optional<int> EchoedSourceLine(const QString &line, const QString &nextLine) {
  // The match must be exactly 6 characters, so the number is right-aligned in five columns: "   12
  // x" gives 12, while "  12 x" (5 characters) and "123456 x" are rejected.
  static const QRegularExpression echo(QStringLiteral("^ {0,4}(\\d{1,5}) "));
  if (!nextLine.startsWith(QStringLiteral(" ****"))) return std::nullopt;
  const QRegularExpressionMatch match = echo.match(line);
  if (!match.hasMatch() || match.capturedLength(0) != 6) return std::nullopt;
  return match.captured(1).toInt();
}

namespace {

// The columns of the "^" marks of a marker line, in the listing's own columns.
QList<int> MarkColumns(const QString &markerLine) {
  QList<int> columns;
  for (qsizetype i = markerLine.indexOf(QLatin1Char('^')); i >= 0;
       i = markerLine.indexOf(QLatin1Char('^'), i + 1))
    columns << int(i);
  return columns;
}

// The echo puts the line number and a blank before the source text.
constexpr int EchoWidth = 6;

} // namespace

QList<TListedError> ListedErrors(const QString &listing) {
  const QStringList lines = listing.split(QLatin1Char('\n'));
  QList<TListedError> errors;
  // The last line is never taken as an echo, because no marker line can follow it.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const std::optional<int> line = EchoedSourceLine(lines[i], lines[i + 1]);
    if (!line) continue;
    TListedError error{*line, {}};
    for (int column : MarkColumns(lines[i + 1]))
      error.Columns << qMax(0, column - EchoWidth);
    errors << error;
  }
  return errors;
}

std::optional<TSourcePosition> ListingPosition(const QString &previous, const QString &line,
                                               const QString &next, int column) {
  // The clicked line is tried first as the echo, with the next line as its marker; if that fails,
  // it is tried as the marker under the previous line.
  std::optional<int> source = EchoedSourceLine(line, next);
  const QString *marker = &next;
  if (!source) {
    source = EchoedSourceLine(previous, line);
    marker = &line;
  }
  if (!source) return std::nullopt;
  TSourcePosition position{*source, -1};
  int nearest = -1;
  for (int mark : MarkColumns(*marker)) {
    // The strict comparison keeps the first of two equally near marks: with marks at 8 and 12 and
    // a click at 10, 8 is chosen, giving column 2.
    if (nearest < 0 || qAbs(mark - column) < qAbs(nearest - column)) nearest = mark;
  }
  // With no marks, Column stays -1 and the jump goes to the line's start.
  if (nearest >= 0) position.Column = qMax(0, nearest - EchoWidth);
  return position;
}

TOutputPane::TOutputPane(QWidget *parent) : QPlainTextEdit(parent) {
  SetupPane(*this);
}

void TOutputPane::mouseDoubleClickEvent(QMouseEvent *event) {
  // The base handler runs first, so the usual word selection still happens before the jump is
  // requested.
  QPlainTextEdit::mouseDoubleClickEvent(event);
  const QTextCursor at = cursorForPosition(event->position().toPoint());
  const QTextBlock block = at.block();
  if (const std::optional<TSourcePosition> position = ListingPosition(
          block.previous().text(), block.text(), block.next().text(), at.positionInBlock()))
    emit SourcePositionRequested(position->Line, position->Column);
}

} // namespace concurro::gui
