// The help window. The topics live under ":/help" in the program's resources.
#include "workbench/gui/help_window.h"

#include <QAction>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "workbench/gui/icons.h"

namespace concurro::gui {

// The topic is appended as it stands, e.g. "index.md" gives qrc:/help/index.md, the resource path
// where the topics are built in.
QUrl HelpTopicUrl(const QString &topic) {
  return QUrl(QStringLiteral("qrc:/help/") + topic);
}

// Although it has a parent, the Qt::Window flag makes the help its own top-level window that can
// be moved and closed apart from the main window.
THelpWindow::THelpWindow(QWidget *parent) : QMainWindow(parent), Browser(new QTextBrowser) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("Concurro Help"));
  setWindowIcon(ProgramIcon());
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  // Links outside the resources are handed to the system's browser rather than loaded into this
  // one.
  Browser->setOpenExternalLinks(true);
  setCentralWidget(Browser);

  QToolBar *bar = addToolBar(QStringLiteral("Navigation"));
  bar->setMovable(false);
  QAction *back = bar->addAction(QStringLiteral("Back"), Browser, &QTextBrowser::backward);
  QAction *forward = bar->addAction(QStringLiteral("Forward"), Browser, &QTextBrowser::forward);
  bar->addAction(QStringLiteral("Contents"), this,
                 [this] { ShowTopic(QString::fromLatin1(MainTopic)); });
  back->setShortcut(QKeySequence::Back);
  forward->setShortcut(QKeySequence::Forward);
  // Both start disabled and then follow the browser's history through the two connections below,
  // so Back is enabled only after a second page has been shown.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(Browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  // Each new page renames the window after the document's title, falling back to the plain name
  // when the page has none.
  connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = Browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Concurro Help")
                                   : QStringLiteral("Concurro Help - ") + title);
  });
  resize(820, 640);
}

void THelpWindow::ShowTopic(const QString &topic) {
  // MarkdownResource makes the browser parse the resource as Markdown whatever its file name.
  Browser->setSource(HelpTopicUrl(topic), QTextDocument::MarkdownResource);
}

} // namespace concurro::gui
