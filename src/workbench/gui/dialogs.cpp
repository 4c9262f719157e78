// The real message boxes and dialogs of the window.
#include "workbench/gui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace concurro::gui {

namespace {

// Turns each pattern into a named filter whose label and pattern are the same text, e.g. "*.ccf"
// becomes "*.ccf (*.ccf)". The order is kept, so a position in the result is the same position in
// the input, which SaveFile relies on when it reports the chosen filter.
QStringList NameFilters(const QStringList &filters) {
  QStringList named;
  for (const QString &filter : filters)
    named << QStringLiteral("%1 (%1)").arg(filter);
  return named;
}

} // namespace

// Enter picks Yes because it is the default button; Escape or closing the box returns a code that
// is neither Yes nor No, and the default branch turns that into Cancel.
TAnswer TSystemDialogs::Ask(QWidget *parent, const QString &question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
  case QMessageBox::Yes: return TAnswer::Yes;
  case QMessageBox::No: return TAnswer::No;
  default: return TAnswer::Cancel;
  }
}

// Only Yes gives true; No and closing the box both give false.
bool TSystemDialogs::Confirm(QWidget *parent, const QString &question) {
  return QMessageBox::question(parent, QStringLiteral("Confirm"), question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TSystemDialogs::Error(QWidget *parent, const QString &message) {
  QMessageBox::critical(parent, QStringLiteral("Error"), message);
}

// The dialog opens in the process's current folder, which SetCurrentFile moves to the folder of
// the file last opened or saved. ExistingFile lets only a file that exists be accepted; a cancel
// or an empty selection gives nothing, and only the first selected file is returned.
std::optional<QString> TSystemDialogs::OpenFile(QWidget *parent, const QStringList &filters) {
  QFileDialog dialog(parent, QStringLiteral("Open"), QDir::currentPath());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(filters));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<TFileChoice> TSystemDialogs::SaveFile(QWidget *parent, const QStringList &filters,
                                                    const QString &currentName) {
  QFileDialog dialog(parent, QStringLiteral("Save As"), QDir::currentPath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList named = NameFilters(filters);
  dialog.setNameFilters(named);
  // With no name given the dialog starts with an empty name field.
  if (!currentName.isEmpty()) dialog.selectFile(currentName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The chosen filter is looked up in the same named list handed to the dialog, then made 1-based,
  // e.g. with "*.ccf" and "*.txt" and "*.txt (*.txt)" chosen, indexOf gives 1 and FilterIndex is
  // 2. When the filter is not found (-1), the first filter, 1, is reported.
  const int index = static_cast<int>(named.indexOf(dialog.selectedNameFilter()));
  return TFileChoice{dialog.selectedFiles().first(), index < 0 ? 1 : index + 1};
}

bool TSystemDialogs::Print(QWidget *parent, QPrinter &printer) {
  // Set before the dialog is built, so the dialog opens with collation already on.
  printer.setCollateCopies(true);
  QPrintDialog dialog(&printer, parent);
  // Adds the print-to-file choice to the dialog; the caller then prints to whatever the printer
  // was set to.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  return dialog.exec() == QDialog::Accepted;
}

void TSystemDialogs::ShowModal(QDialog &dialog) {
  dialog.exec();
}

std::optional<QString> TSystemDialogs::AskText(QWidget *parent, const QString &title,
                                               const QString &label, const QString &initial) {
  bool ok = false;
  // ok stays false when the dialog is cancelled; an accepted empty text is returned as an empty
  // string, and callers decide what it means.
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return text;
}

} // namespace concurro::gui
