// concurro-workbench: the Qt window. With a file argument it opens that file.
#include <QApplication>

#include "machine/interrupt.h"
#include "workbench/gui/main_window.h"
#include "workbench/session.h"

// The hooks give the window the compiler and the interrupt, since the window is built without the
// session's code. An argument after the program name is opened before the window shows; a read
// failure only brings an error box.
int main(int argc, char *argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("concurro-workbench"));

  concurro::gui::TSessionHooks hooks;
  hooks.Compile = concurro::CompileCommand;
  hooks.CompileWith = concurro::CompileCommandWith;
  hooks.Interrupt = concurro::InterruptRunningMachine;
  concurro::gui::TForm1 window(std::move(hooks));
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.OpenPath(arguments.at(1));
  window.showMaximized();
  return application.exec();
}
