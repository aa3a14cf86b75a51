// Start-up on Windows: the argument text comes from the process's own command-line
// text, not from the split arguments, and the program's folder from its file name.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "startup/startup.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

using testing::TempFolder;

// Wraps a literal as a PathText so that the rows below can be joined to the temporary folder's
// text with +.
#define P(s) PathText(DV_PATH(s))

// Holds the three keys the probe prints. A key the probe did not print stays empty, and so do all
// three when the probe could not start.
struct ProbeOutput {
  std::string argument, destination, program;
};

// Runs the probe with exactly this command-line text and reads what it printed.
ProbeOutput RunProbe(const PathText& command_line) {
  const PathText probe = ProgramFolder() + P("\\delver_startup_probe.exe");
  // The pipe's write end must be inheritable because the child takes it as its standard output.
  // The read end is then made non-inheritable, so only this process holds it.
  SECURITY_ATTRIBUTES inherit{static_cast<DWORD>(sizeof inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = static_cast<DWORD>(sizeof si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = command_line;  // CreateProcessW may write into it
  // The program is named apart from the command line, so the line's first token may be any text,
  // even one naming no file. The probe sees exactly the given line.
  BOOL started = CreateProcessW(probe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &si, &pi);
  // The parent's copy of the write end has to go before reading. Otherwise ReadFile would never
  // report end of file after the child exits, and the loop below would block forever.
  CloseHandle(write_end);
  ProbeOutput out;
  if (!started) {
    ADD_FAILURE() << "cannot start " << ToUtf8(probe) << ": " << GetLastError();
    CloseHandle(read_end);
    return out;
  }
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  // The output is read to its end before waiting for the child. A child that filled the pipe would
  // otherwise block while this process waits on it.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(read_end);
  // Parses the output as "key=value" rows. A trailing CR is dropped, and a last row without a
  // newline is still taken. A row without '=' becomes a key with an empty value, and unknown keys
  // are ignored.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(pos, end - pos);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    size_t eq = row.find('=');
    std::string key = row.substr(0, eq), value = eq == std::string::npos ? "" : row.substr(eq + 1);
    if (key == "argument") out.argument = value;
    if (key == "destination") out.destination = value;
    if (key == "program") out.program = value;
    pos = end + 1;
  }
  return out;
}

TEST(Win32Startup, CommandLineTextIsReducedToTheFolderOfItsFirstPath) {
  TempFolder tmp;
  const PathText t = tmp.text();
  const std::string t8 = ToUtf8(t);
  // The folders and the file must exist on disk. The last row shows that a first path naming
  // nothing gives an empty destination.
  CreateDirectoryW((t + P("\\Folder With Blanks")).c_str(), nullptr);
  CreateDirectoryW((t + P("\\資料 2024")).c_str(), nullptr);
  HANDLE f = CreateFileW((t + P("\\a b.txt")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);

  struct Row {
    PathText command_line;
    std::string argument, destination;
  };
  const Row rows[] = {
      {P("\"C:\\Program Files\\delver.exe\""), "", ""},
      {P("delver.exe"), "", ""},
      // A file dropped onto the icon arrives quoted: its folder.
      {P("\"C:\\Program Files\\delver.exe\" \"") + t + P("\\a b.txt\""), "\"" + t8 + "\\a b.txt\"",
       t8},
      {P("delver.exe    ") + t, t8, t8},
      {P("delver.exe \"") + t + P("\\Folder With Blanks\""), "\"" + t8 + "\\Folder With Blanks\"",
       t8 + "\\Folder With Blanks"},
      {P("delver.exe \"") + t + P("\\資料 2024\""), "\"" + t8 + "\\資料 2024\"",
       t8 + "\\資料 2024"},
      // Of several paths only the first counts.
      {P("delver.exe \"") + t + P("\\a b.txt\" \"") + t + P("\\Folder With Blanks\""),
       "\"" + t8 + "\\a b.txt\" \"" + t8 + "\\Folder With Blanks\"", t8},
      {P("delver.exe ") + t + P("\\ C:\\Other"), t8 + "\\ C:\\Other", t8 + "\\"},
      // Unquoted, a blank cuts the path: it names nothing.
      {P("delver.exe ") + t + P("\\Folder With Blanks"), t8 + "\\Folder With Blanks", ""},
  };
  for (const auto& r : rows) {
    ProbeOutput got = RunProbe(r.command_line);
    // The row's command line is streamed with the failure so that the failing row can be
    // identified.
    EXPECT_EQ(got.argument, r.argument) << ToUtf8(r.command_line);
    EXPECT_EQ(got.destination, r.destination) << ToUtf8(r.command_line);
  }
}

TEST(Win32Startup, ProgramFolderIsTheFolderOfTheExecutable) {
  // The command line names a program that does not exist. The program folder must still be the
  // probe's real folder.
  ProbeOutput got = RunProbe(P("anything-at-all.exe"));
  EXPECT_EQ(got.program, ToUtf8(ProgramFolder()));  // the probe sits beside the tests
  DWORD attributes =
      GetFileAttributesW(FromUtf8(got.program + "\\delver_startup_probe.exe").c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << got.program;
}

}  // namespace
}  // namespace delver
