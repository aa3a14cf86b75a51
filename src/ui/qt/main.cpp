// delver: the window front end. Reduces the command line to the initial destination,
// then shows the main window; everything after that is an event of the two windows.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "messages/messages.h"
#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_support.h"

namespace {

// Whether Qt will look for a desktop session to show the windows in. It does unless it
// is told to draw somewhere else (offscreen, a frame buffer, a VNC server), by
// QT_QPA_PLATFORM or by its own -platform option.
bool WantsDesktopSession(int argc, char** argv) {
#if defined(_WIN32) || defined(__APPLE__)
  (void)argc;
  (void)argv;
  return false;  // the system's own window server is always there
#else
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      platform = argv[i + 1];
    }
  }
  if (platform == nullptr || *platform == '\0') return true;
  // A list such as "wayland;xcb" is tried in order; a desktop entry anywhere in it
  // needs a desktop session.
  const std::string_view names(platform);
  for (size_t start = 0; start <= names.size();) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = names.substr(start, end - start);
    if (name.rfind("xcb", 0) == 0 || name.rfind("wayland", 0) == 0) return true;
    start = end + 1;
  }
  return false;
#endif
}

bool HasDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a desktop Qt would abort with a core dump; say what is missing instead,
  // and where to turn, before Qt looks for it.
  if (WantsDesktopSession(argc, argv) && !HasDesktopSession()) {
    std::fprintf(stderr, "%s\n", delver::messages::kNoDesktop);
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("delver"));
  QApplication::setApplicationVersion(QStringLiteral(DELVER_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(DELVER_APP_ID));
  // The program ends with its main window, not with the picker that may come first.
  QApplication::setQuitOnLastWindowClosed(false);

  delver::FileSystem& fs = delver::NativeFileSystem();
  delver::SharedVariables shared;
  // Qt has taken its own options out of argv by now.
  shared.SakiPath = delver::StartDestination(fs, argc, argv);

  delver::qt::QtScreen screen;
  const delver::PathText program_folder = delver::ProgramFolder();
  delver::qt::MainWindow window(shared, fs, screen, program_folder,
                                delver::StartFolder(program_folder));
  QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
  window.Load();
  window.show();
  return app.exec();
}
