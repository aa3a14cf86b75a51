/*
 * Turns this process's own arguments into the first destination folder, and finds the program's
 * folder and the picker's fallback folder. On Windows the text from GetCommandLineW goes through
 * ArgumentTextOf and then ReduceCommandLine. Elsewhere the first argv entry is taken whole. Either
 * way InitialDestination hands the path to FolderOf. ProgramFolder asks each platform for the
 * executable's path, and StartFolder replaces a system or unwritable program folder with the home
 * folder.
 */
#include "startup/startup.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <climits>
#include <cstdlib>
#endif
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include <string>

namespace delver {

PathText ReduceCommandLine(PathView argument_text) {
  PathView text = argument_text;
  if (text.empty()) return {};
  static constexpr PathChar kQuoted[] = {'"', ' ', '"'};
  static constexpr PathChar kSpace[] = {' '};
  PathView separator(kSpace, 1);
  if (text.find(PathChar('"')) != PathView::npos) {
    // The first and last characters go, whatever they are.
    if (text.size() < 2) return {};
    text = text.substr(1, text.size() - 2);
    separator = PathView(kQuoted, 3);
  }
  // Example with quotes: "C:\a b\x.txt" "D:\y" loses its outer quotes and is cut at the first
  // quote, space, quote, giving C:\a b\x.txt. Without quotes, C:\a\x.txt D:\y is cut at the space,
  // giving C:\a\x.txt.
  size_t cut = text.find(separator);
  if (cut != PathView::npos) text = text.substr(0, cut);
  return PathText(text);
}

PathText ArgumentTextOf(PathView command_line) {
  size_t i = 0;
  if (!command_line.empty() && command_line[0] == '"') {
    size_t close = command_line.find(PathChar('"'), 1);
    // With no closing quote the whole line is the program's name, so the argument text is empty.
    // Otherwise the scan resumes just past the closing quote.
    i = close == PathView::npos ? command_line.size() : close + 1;
  } else {
    while (i < command_line.size() && command_line[i] != ' ' && command_line[i] != '\t') ++i;
  }
  while (i < command_line.size() && (command_line[i] == ' ' || command_line[i] == '\t')) ++i;
  return PathText(command_line.substr(i));
}

PathText InitialDestination(FileSystem& fs, PathView argument, ArgumentForm form) {
  const PathText path =
      form == ArgumentForm::kCommandLineText ? ReduceCommandLine(argument) : PathText(argument);
  if (path.empty()) return {};
  return FolderOf(fs, path);
}

PathText ProcessArgumentText(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // argc and argv are not used here: the process's own wide command line keeps the quoting that
  // ReduceCommandLine relies on.
  return ArgumentTextOf(GetCommandLineW());
#else
  if (argc < 2 || argv[1] == nullptr) return {};
  return PathText(argv[1]);
#endif
}

PathText StartDestination(FileSystem& fs, int argc, char** argv) {
  return InitialDestination(fs, ProcessArgumentText(argc, argv), kNativeArgumentForm);
}

namespace {

// Whether `path` is `folder` or lies inside it (POSIX texts, no trailing separator on
// `folder`).
bool IsAtOrUnder(PathView path, PathView folder) {
  if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  // The character after the prefix must be a separator, so /usrx/bin is not under /usr, while
  // /usr/local/bin is.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

PathText StartFolder(PathView program_folder, bool program_folder_writable, PathView home,
                     PathStyle style) {
  if (style == PathStyle::Windows || home.empty()) return PathText(program_folder);
  // The folders a package manager fills; /bin and /sbin where they are not links into
  // /usr yet.
  static constexpr const char* kSystemFolders[] = {"/usr", "/opt", "/bin", "/sbin"};
  // Example: /usr/local/bin, even when writable, lies under /usr and gives the home folder. A
  // writable /home/u/tools gives itself. With no home folder known, the program's folder is
  // returned whatever it is.
  bool system = program_folder.empty() || !program_folder_writable;
  for (const char* folder : kSystemFolders) {
    const std::string text(folder);
    system = system || IsAtOrUnder(program_folder, PathText(text.begin(), text.end()));
  }
  return PathText(system ? home : program_folder);
}

PathText StartFolder(PathView program_folder) {
#ifdef _WIN32
  return StartFolder(program_folder, true, {}, PathStyle::Windows);
#else
  PathText home;
  // $HOME counts only when it is absolute. Otherwise the password database entry for the real user
  // id is used, and if both fail, home stays empty.
  if (const char* value = std::getenv("HOME"); value != nullptr && *value == '/') {
    home = value;
  } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  const PathText folder(program_folder);
  const bool writable = !folder.empty() && access(folder.c_str(), W_OK) == 0;
  return StartFolder(program_folder, writable, home, PathStyle::Posix);
#endif
}

PathText ProgramFolder() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A count equal to the buffer size may mean a truncated name, so the buffer doubles and the
    // call is repeated.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return ParentPath(buffer, PathStyle::Windows);
#elif defined(__APPLE__)
  uint32_t size = 0;
  // This first call, with size 0, only reports the needed size. realpath then resolves links and
  // relative parts before the folder is taken.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  char resolved[PATH_MAX];
  if (realpath(buffer.c_str(), resolved) == nullptr) return {};
  return ParentPath(resolved, PathStyle::Posix);
#else
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink writes no NUL and truncates without telling, so only a count below the buffer size
    // proves the whole target was read.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return ParentPath(buffer, PathStyle::Posix);
#endif
}

}  // namespace delver
