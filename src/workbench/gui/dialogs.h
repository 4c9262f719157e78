// The window's questions, messages and file, print and modal dialogs behind one seam, so that
// tests can answer them. TSystemDialogs shows the real ones.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;
class QPrinter;
class QDialog;

namespace concurro::gui {

enum class TAnswer { Yes, No, Cancel };

struct TFileChoice {
  QString Name;
  int FilterIndex = 1; // 1-based, as the filter list was given
};

class TDialogs {
public:
  virtual ~TDialogs() = default;
  // Confirmation icon with Yes, No and Cancel.
  virtual TAnswer Ask(QWidget *parent, const QString &question) = 0;
  // Confirmation with Yes and No only; true for Yes.
  virtual bool Confirm(QWidget *parent, const QString &question) = 0;
  // Error icon with an OK button.
  virtual void Error(QWidget *parent, const QString &message) = 0;
  // filters: name patterns such as "*.ccf"; nothing when the dialog is cancelled.
  virtual std::optional<QString> OpenFile(QWidget *parent, const QStringList &filters) = 0;
  virtual std::optional<TFileChoice> SaveFile(QWidget *parent, const QStringList &filters,
                                              const QString &currentName) = 0;
  // Runs the print dialog on the printer; true when accepted.
  virtual bool Print(QWidget *parent, QPrinter &printer) = 0;
  virtual void ShowModal(QDialog &dialog) = 0;
  // A line of text (Find, Go to Line); nothing when the dialog is cancelled.
  virtual std::optional<QString> AskText(QWidget *parent, const QString &title,
                                         const QString &label, const QString &initial) = 0;
};

class TSystemDialogs : public TDialogs {
public:
  TAnswer Ask(QWidget *parent, const QString &question) override;
  bool Confirm(QWidget *parent, const QString &question) override;
  void Error(QWidget *parent, const QString &message) override;
  std::optional<QString> OpenFile(QWidget *parent, const QStringList &filters) override;
  std::optional<TFileChoice> SaveFile(QWidget *parent, const QStringList &filters,
                                      const QString &currentName) override;
  bool Print(QWidget *parent, QPrinter &printer) override;
  void ShowModal(QDialog &dialog) override;
  std::optional<QString> AskText(QWidget *parent, const QString &title, const QString &label,
                                 const QString &initial) override;
};

} // namespace concurro::gui
