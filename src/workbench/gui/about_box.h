// The About dialog, TAboutBox: the program's image and four lines about it, and an OK button.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace concurro::gui {

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget *parent = nullptr);

  QLabel *ProgramIcon, *ProductName, *Version, *Copyright, *Comments;
  QPushButton *OKButton;
};

} // namespace concurro::gui
