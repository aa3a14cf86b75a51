#include "startup/startup.h"

#include <gtest/gtest.h>

#include "paths/memory_file_system.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

TEST(Startup, CommandLineIsReducedToItsFirstPath) {
  const std::pair<PathText, PathText> rows[] = {
      {P(""), P("")},
      {P("C:\\Data\\list.txt"), P("C:\\Data\\list.txt")},
      {P("\"C:\\Data\\a b.txt\""), P("C:\\Data\\a b.txt")},
      {P("\"C:\\Data\\a b.txt\" \"C:\\Other\\c d.txt\""), P("C:\\Data\\a b.txt")},
      {P("C:\\One C:\\Two"), P("C:\\One")},
      {P("xC:\\Data\\\"y"), P("C:\\Data\\\"")},  // first and last go, whatever they are
      {P("\""), P("")},
      {P("\"\""), P("")},
      {P("\"\" \"C:\\x\""), P("")},
      {P("C:\\a b\\c.txt"), P("C:\\a")},
      {P(" leading"), P("")},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(ReduceCommandLine(in), want) << ToUtf8(in);
}

TEST(Startup, InitialDestinationIsTheFolderOfThePathInEitherForm) {
  MemoryFileSystem fs;
  fs.AddFile(P("C:\\Data\\a b.txt"));
  fs.AddFolder(P("C:\\Folder With Blanks"));
  constexpr auto kText = ArgumentForm::kCommandLineText;
  constexpr auto kFirst = ArgumentForm::kFirstArgument;
  struct Row {
    ArgumentForm form;
    PathText argument, want;
  };
  const Row rows[] = {
      {kText, P(""), P("")},
      {kText, P("\"C:\\Data\\a b.txt\""), P("C:\\Data")},
      {kText, P("\"C:\\Data\\a b.txt\\.\""), P("C:\\Data")},  // the file, by another text
      {kText, P("C:\\Data"), P("C:\\Data")},
      {kText, P("C:\\Data\\"), P("C:\\Data\\")},
      {kText, P("\"C:\\Folder With Blanks\""), P("C:\\Folder With Blanks")},
      {kText, P("C:\\"), P("C:\\")},
      {kText, P("\"C:\\Data\\a b.txt\" \"C:\\Folder With Blanks\""), P("C:\\Data")},
      {kText, P("C:\\Data C:\\Other"), P("C:\\Data")},
      {kText, P("C:\\Folder With Blanks"), P("")},  // cut at the blank: names nothing
      {kText, P("\""), P("")},
      // Split arguments: the first is the path as it stands, never cut or unquoted.
      {kFirst, P(""), P("")},
      {kFirst, P("C:\\Data\\a b.txt"), P("C:\\Data")},
      {kFirst, P("C:\\Folder With Blanks"), P("C:\\Folder With Blanks")},
      {kFirst, P("\"C:\\Data\\a b.txt\""), P("")},  // quotes that are no part of a name
      {kFirst, P("C:\\Data C:\\Other"), P("")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(InitialDestination(fs, r.argument, r.form), r.want)
        << ToUtf8(r.argument) << (r.form == kText ? " as command-line text" : " as argument");
  }
}

TEST(Startup, ArgumentTextFollowsTheProgramNameAndItsBlanks) {
  const std::pair<PathText, PathText> rows[] = {
      {P("delver.exe C:\\Data"), P("C:\\Data")},
      {P("\"C:\\Program Files\\delver.exe\"   \"C:\\a b\""), P("\"C:\\a b\"")},
      {P("delver.exe"), P("")},
      {P("\"C:\\unclosed"), P("")},
      {P(""), P("")},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(ArgumentTextOf(in), want) << ToUtf8(in);
}

TEST(Startup, StartFolderIsTheHomeFolderWhereTheProgramLiesInASystemFolder) {
  struct Row {
    PathText program;
    bool writable;
    PathText home;
    PathStyle style;
    PathText want;
  };
  constexpr PathStyle kPosix = PathStyle::Posix, kWindows = PathStyle::Windows;
  const Row rows[] = {
      // Installed: a system folder, for root too, who can write there.
      {P("/usr/bin"), true, P("/home/u"), kPosix, P("/home/u")},
      {P("/usr/local/bin"), true, P("/root"), kPosix, P("/root")},
      {P("/opt/delver/bin"), true, P("/home/u"), kPosix, P("/home/u")},
      {P("/opt"), true, P("/home/u"), kPosix, P("/home/u")},
      {P("/bin"), true, P("/home/u"), kPosix, P("/home/u")},
      // A folder the user cannot write to, or none known.
      {P("/srv/tools"), false, P("/home/u"), kPosix, P("/home/u")},
      {P(""), false, P("/home/u"), kPosix, P("/home/u")},
      // A program unpacked or built where the user works keeps its own folder; names
      // that merely begin like a system folder are no system folders.
      {P("/home/u/delver"), true, P("/home/u"), kPosix, P("/home/u/delver")},
      {P("/usrdata/delver"), true, P("/home/u"), kPosix, P("/usrdata/delver")},
      {P("/optical/bin"), true, P("/home/u"), kPosix, P("/optical/bin")},
      // No home folder: the program's folder all the same.
      {P("/usr/bin"), true, P(""), kPosix, P("/usr/bin")},
      // On Windows the program's folder is one the user unpacked it into.
      {P("C:\\Program Files\\delver"), false, P("C:\\Users\\u"), kWindows,
       P("C:\\Program Files\\delver")},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StartFolder(r.program, r.writable, r.home, r.style), r.want) << ToUtf8(r.program);
  }
}

TEST(Startup, ProgramFolderHoldsTheTestExecutable) {
  PathText folder = ProgramFolder();
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(NativeFileSystem().TestFolder(folder), EntryType::kFolder);
}

}  // namespace
}  // namespace delver
