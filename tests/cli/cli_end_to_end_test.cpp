// Runs the built delver-cli and checks its exit status, its output and the folders on
// disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli/cli_run.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::Cli;
using testing::CliResult;
using testing::TempFolder;

class CliRun : public ::testing::Test {
 protected:
  CliRun() {
    // The messages' language follows the locale; these tests read the English ones.
    setenv("LC_ALL", "C", 1);
    tmp.Folders({"Work/Sales/Reports/Jan/W1", "Work/Sales/Reports/Feb", "dest"});
    std::ofstream(tmp.path() / "Work/Sales/Reports/sum.txt") << "x";
  }
  std::string At(const char* relative) const { return tmp.str() + "/" + relative; }
  std::set<std::string> Dest() const { return tmp.Tree(tmp.path() / "dest"); }
  TempFolder tmp;
};

TEST_F(CliRun, TreeWithASelectionCreatesChainAndTreeAndSummarises) {
  CliResult r =
      Cli(tmp, {"--tree", At("Work/Sales/Reports"), At("dest"), "--select", "Sales/Reports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "created 5, there already 0, failed 0\n");
  EXPECT_EQ(Dest(), (std::set<std::string>{"Sales/", "Sales/Reports/", "Sales/Reports/Jan/",
                                           "Sales/Reports/Jan/W1/", "Sales/Reports/Feb/"}));
  // Again: everything is there already, and that is success.
  CliResult again =
      Cli(tmp, {"--tree", "--select=Sales/Reports", At("Work/Sales/Reports"), At("dest")});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "created 0, there already 5, failed 0\n");
}

TEST_F(CliRun, DryRunPrintsWhatWouldBeCreatedInOrderAndCreatesNothing) {
  CliResult r =
      Cli(tmp, {"--dry-run", "--children", "--select", "", At("Work/Sales/Reports"), At("dest/")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The listing's order is the system's; both subfolders, each on a line of its own.
  EXPECT_TRUE(r.out == At("dest/Jan\n") + At("dest/Feb\n") ||
              r.out == At("dest/Feb\n") + At("dest/Jan\n"))
      << r.out;
  EXPECT_EQ(r.err, "would create 2, there already 0, would fail 0\n");
  EXPECT_TRUE(Dest().empty());
}

TEST_F(CliRun, BadUsageAndRefusalsExitTwoAndCreateNothing) {
  const std::vector<std::vector<std::string>> rows = {
      {"--bogus", At("Work"), At("dest")},
      {"--select", "Nope", At("Work"), At("dest")},
      {"--select", "", At("Work"), At("dest")},
      {"--select", "Work/../..", At("Work/../../x"), At("dest")},
      {"--tree", At("Work/Gone"), At("dest")},
      {"--children", At("Work/Sales/Reports/sum.txt"), At("dest")},
      {At("Work")},
  };
  for (const auto& args : rows) {
    CliResult r = Cli(tmp, args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(r.err.rfind("delver-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(Dest().empty());
}

TEST_F(CliRun, FailuresExitOneWithEachFailureOnALine) {
  std::ofstream(tmp.path() / "dest/Reports") << "in the way";
  CliResult blocked =
      Cli(tmp, {"--quiet", "--tree", "--select", "Reports", At("Work/Sales/Reports"), At("dest")});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("failed: " + At("dest/Reports") + ": ", 0), 0u) << blocked.err;
  EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1);  // no summary
}

TEST_F(CliRun, MessagesFollowTheLanguageOfTheLocale) {
  std::ofstream(tmp.path() / "dest/Reports") << "in the way";
  const std::vector<std::string> args = {"--select", "Reports", At("Work/Sales/Reports"),
                                         At("dest")};
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  CliResult ja = Cli(tmp, args);
  setenv("LC_ALL", "", 1);
  setenv("LANG", "en_GB.UTF-8", 1);
  CliResult en = Cli(tmp, args);
  EXPECT_EQ(ja.err, "失敗: " + At("dest/Reports") + ": 同名のフォルダ以外の項目があります\n" +
                        "作成 0、既存 0、失敗 1\n");
  EXPECT_EQ(en.err, "failed: " + At("dest/Reports") +
                        ": something that is not a folder has this name\n" +
                        "created 0, there already 0, failed 1\n");
}

TEST_F(CliRun, NamesReachTheTerminalEscapedAndScriptsGetThemExactWithNull) {
  // Names that a terminal would act on or cannot show: an escape that clears the screen,
  // a newline, a byte that is no UTF-8; and a backslash, which escapes are made of.
  const std::string odd[] = {"\x1b[2J", "two\nlines", "caf\xe9", "back\\slash"};
  for (const std::string& name : odd) stdfs::create_directories(tmp.path() / "Odd" / name);
  const std::vector<std::string> list = {"--children", "--select", "", At("Odd"), At("dest")};
  auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), list.begin(), list.end());
    return options;
  };
  auto split = [](const std::string& text, char end) {
    std::set<std::string> items;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + 1) {
      items.insert(text.substr(start, at - start));
    }
    EXPECT_EQ(start, text.size()) << "the last item is not ended";
    return items;
  };

  CliResult lines = Cli(tmp, with({"--dry-run"}));
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(split(lines.out, '\n'),
            (std::set<std::string>{At("dest/\\e[2J"), At("dest/two\\nlines"), At("dest/caf\\xe9"),
                                   At("dest/back\\\\slash")}));

  // For scripts: each path exactly as it is, ended by a NUL.
  for (const char* option : {"--null", "-0"}) {
    CliResult raw = Cli(tmp, with({"--dry-run", option}));
    EXPECT_EQ(raw.status, 0) << raw.err;
    std::set<std::string> want;
    for (const std::string& name : odd) want.insert(At("dest/") + name);
    EXPECT_EQ(split(raw.out, '\0'), want) << option;
  }
  EXPECT_TRUE(Dest().empty());

  // A failure names its folder escaped too.
  std::ofstream(tmp.path() / "dest" / "\x1b[2J") << "in the way";
  CliResult blocked = Cli(tmp, with({"--quiet"}));
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("failed: " + At("dest/\\e[2J: "), 0), 0u) << blocked.err;
  EXPECT_EQ(blocked.err.find('\x1b'), std::string::npos);

  // And a usage error its argument.
  CliResult usage = Cli(tmp, {"--\x1b[2J", At("Odd"), At("dest")});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("unknown option: --\\e[2J"), std::string::npos) << usage.err;
  EXPECT_EQ(usage.err.find('\x1b'), std::string::npos);
}

// The columns a UTF-8 line takes on a terminal, by the C library's own table (East
// Asian wide characters take two); -1 for a line that is not text.
int DisplayWidth(const std::string& line) {
  const std::string was = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::wstring wide(line.size() + 1, L'\0');
  const std::size_t n = std::mbstowcs(wide.data(), line.c_str(), wide.size());
  const int width = n == static_cast<std::size_t>(-1) ? -1 : wcswidth(wide.c_str(), n);
  std::setlocale(LC_CTYPE, was.c_str());
  return width;
}

// Whether `text` can go to a terminal as it is: valid UTF-8, no control character but
// the line ends, no bidirectional control.
bool SafeForATerminal(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80         ? 0
                     : (c >> 5) == 6  ? 1
                     : (c >> 4) == 14 ? 2
                     : (c >> 3) == 30 ? 3
                                      : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) >= text.size()) return false;
    char32_t code = more == 0 ? c : c & (0x3fu >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if ((code < 0x20 && code != '\n') || (code >= 0x7f && code <= 0x9f)) return false;
    if (code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069)) {
      return false;
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

TEST_F(CliRun, EveryKindOfLineShowsAHostileNameEscaped) {
  // A screen clear, a window title, a raw C1 introducer byte and its UTF-8 form, and a
  // right-to-left override that would show the rest reversed.
  const std::string hostile =
      "\x1b[2J\x1b]0;owned\x07\x9b"
      "1m\xc2\x9b"
      "31m\xe2\x80\xae"
      "gpj.exe\xe2\x81\xa6";
  stdfs::create_directories(tmp.path() / "tree" / hostile);
  stdfs::create_directories(tmp.path() / "blocked");
  std::ofstream(tmp.path() / "blocked" / hostile) << "in the way";
  std::ofstream(tmp.path() / ("file" + hostile)) << "a file";
  struct Row {
    const char* kind;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"dry-run list", {"--dry-run", "--select", hostile, "/s/" + hostile, At("dest")}},
      {"failed level", {"--select", hostile, "/s/" + hostile, At("blocked")}},
      {"failed tree folder", {"--tree", "--select", "", At("tree"), At("blocked")}},
      {"source folder not found", {"--tree", At("gone/") + hostile, At("dest")}},
      {"the source is not a folder", {"--tree", At("file") + hostile, At("dest")}},
      {"unknown option", {"--" + hostile, At("tree"), At("dest")}},
  };
  for (const Row& row : rows) {
    const CliResult r = Cli(tmp, row.args);
    EXPECT_NE((r.out + r.err).find("\\e[2J\\e]0;owned\\a\\x9b1m\\xc2\\x9b31m\\u202egpj.exe\\u2066"),
              std::string::npos)
        << row.kind << ": " << r.out << r.err;
    EXPECT_TRUE(SafeForATerminal(r.out + r.err)) << row.kind << ": " << r.out << r.err;
  }
}

TEST_F(CliRun, HelpAndVersion) {
  CliResult help = Cli(tmp, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: delver-cli [--children | --tree]", 0), 0u);
  CliResult version = Cli(tmp, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("delver-cli ") + DELVER_VERSION + "\n");
}

// In both languages the text fits a terminal of 80 columns, and it tells how a run is
// stopped and with which status.
TEST_F(CliRun, HelpFitsEightyColumnsAndTellsTheStopStatuses) {
  ASSERT_NE(DisplayWidth("ホリヌキ"), -1) << "no C.UTF-8 locale";
  ASSERT_EQ(DisplayWidth("ホリヌキ"), 8);
  const std::pair<const char*, const char*> kLanguages[] = {{"C", "Usage: "},
                                                            {"ja_JP.UTF-8", "使い方: "}};
  for (const auto& [locale, first] : kLanguages) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    const CliResult help = Cli(tmp, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(first, 0), 0u);
    std::istringstream lines(help.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      const int width = DisplayWidth(line);
      EXPECT_TRUE(width >= 0 && width <= 80) << width << " columns: " << line;
    }
    EXPECT_GT(count, 20);
    for (const char* needed : {"Ctrl-C", "SIGTERM", "130", "143"}) {
      EXPECT_NE(help.out.find(needed), std::string::npos) << needed;
    }
  }
}

}  // namespace
}  // namespace delver
