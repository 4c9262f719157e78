// The About dialog.
#include "workbench/gui/about_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "workbench/gui/icons.h"

#ifndef CONCURRO_VERSION
// When the build defines no CONCURRO_VERSION, the dialog shows "Version 0.0".
#define CONCURRO_VERSION "0.0"
#endif

namespace concurro::gui {

// The labels and button are created without parents; adding them to the panel's grid and the
// dialog's layout reparents them, so the dialog deletes them with itself.
TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent), ProgramIcon(new QLabel), ProductName(new QLabel), Version(new QLabel),
      Copyright(new QLabel), Comments(new QLabel), OKButton(new QPushButton(QStringLiteral("OK"))) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(concurro::gui::ProgramPixmap(48));
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->setText(QStringLiteral("Concurro Workbench"));
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  Version->setObjectName(QStringLiteral("Version"));
  Version->setText(QStringLiteral("Version %1").arg(QStringLiteral(CONCURRO_VERSION)));
  Copyright->setObjectName(QStringLiteral("Copyright"));
  Copyright->setText(QStringLiteral("Copyright \u00A9 the Concurro Workbench authors"));
  Copyright->setWordWrap(true); // the dialog keeps its 298 pixels with larger fonts
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setText(QStringLiteral("Write parallel programs in Concurro and run them on a "
                                   "simulated parallel computer."));
  Comments->setWordWrap(true);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto *panel = new QFrame;
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto *grid = new QGridLayout(panel);
  grid->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(ProductName, 0, 1);
  grid->addWidget(Version, 1, 1);
  grid->addWidget(Copyright, 2, 0, 1, 2);
  grid->addWidget(Comments, 3, 0, 1, 2);
  // Only the text column stretches, so the icon column stays as wide as its 48-pixel image.
  grid->setColumnStretch(1, 1);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(panel, 1);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);

  resize(298, 209);
  // The dialog is centred on the primary screen's free area; with no primary screen it keeps the
  // position the window system gives it.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

} // namespace concurro::gui
