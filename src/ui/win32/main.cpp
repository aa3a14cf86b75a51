// delver.exe: the native Windows front end. Reduces the command line to the initial
// destination, then shows the main window; everything after that is an event of the
// two windows, on this one thread.
#include <windows.h>
#include <commctrl.h>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // A drive without a medium gives a failure to show in the picker, not a system prompt.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  delver::FileSystem& fs = delver::NativeFileSystem();
  delver::SharedVariables shared;
  // The argument text comes from the process's own command line.
  shared.SakiPath = delver::StartDestination(fs, 0, nullptr);

  delver::win32::Win32Screen screen;
  const delver::PathText program_folder = delver::ProgramFolder();
  delver::win32::MainWindow window(shared, fs, screen, program_folder,
                                   delver::StartFolder(program_folder));
  window.QuitOnClose();
  if (!window.Create()) return 1;
  window.Load();
  window.Show(show == SW_HIDE ? SW_SHOWNORMAL : show);
  return delver::win32::RunMessageLoop(window);
}
