// delver: the window front end. Reduces the command line to the initial destination,
// then shows the main window; everything after that is an event of the two windows.
#include <QApplication>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_support.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("delver"));
  QApplication::setApplicationVersion(QStringLiteral(DELVER_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(DELVER_APP_ID));
  // The program ends with its main window, not with the picker that may come first.
  QApplication::setQuitOnLastWindowClosed(false);

  delver::FileSystem& fs = delver::NativeFileSystem();
  delver::SharedVariables shared;
  // Qt has taken its own options out of argv by now.
  shared.SakiPath = delver::InitialDestination(fs, delver::ProcessArgumentText(argc, argv));

  delver::qt::QtScreen screen;
  delver::qt::MainWindow window(shared, fs, screen, delver::ProgramFolder());
  QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
  window.Load();
  window.show();
  return app.exec();
}
