// Syntax colouring for Concurro source: keywords, standard names, comments, strings, numbers.
#pragma once
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace concurro::gui {

class TConcurroHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
public:
  explicit TConcurroHighlighter(QTextDocument *document);

  QTextCharFormat KeywordFormat, StandardFormat, CommentFormat, StringFormat, NumberFormat;

protected:
  void highlightBlock(const QString &text) override;
};

} // namespace concurro::gui
