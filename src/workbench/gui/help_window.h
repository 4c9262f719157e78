// The help window: our own help topics (Markdown, built into the program) in a browser with
// Back, Forward and Contents.
#pragma once
#include <QMainWindow>

class QTextBrowser;

namespace concurro::gui {

class THelpWindow : public QMainWindow {
  Q_OBJECT
public:
  // The topic that Help > Contents opens.
  static constexpr const char *MainTopic = "index.md";

  explicit THelpWindow(QWidget *parent = nullptr);
  void ShowTopic(const QString &topic);

  QTextBrowser *Browser;
};

// The location of a help topic inside the program's resources.
QUrl HelpTopicUrl(const QString &topic);

} // namespace concurro::gui
