// Start-up where the arguments arrive split: the probe is started with an argument
// vector, as a desktop entry's %f or a shell hands it over, and the first argument is
// the path, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace delver {
namespace {

using testing::TempFolder;

struct ProbeOutput {
  std::string argument, destination;
};

// Runs the probe with exactly these arguments after its name and reads what it printed.
ProbeOutput RunProbe(const TempFolder& tmp, std::vector<std::string> args) {
  const std::string out = (tmp.path() / ".probe-out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), DELVER_STARTUP_PROBE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, DELVER_STARTUP_PROBE, &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(status, 0) << "the probe did not run";
  ProbeOutput got;
  std::ifstream in(out);
  for (std::string row; std::getline(in, row);) {
    const size_t eq = row.find('=');
    const std::string key = row.substr(0, eq), value = row.substr(eq + 1);
    if (key == "argument") got.argument = value;
    if (key == "destination") got.destination = value;
  }
  unlink(out.c_str());
  return got;
}

TEST(PosixStartup, FirstArgumentIsThePathWithItsBlanksAndQuotes) {
  TempFolder tmp;
  tmp.Folders({"My Projects", "say \"hi\" now", "資料 2024", "a"});
  std::ofstream(tmp.path() / "My Projects" / "a.txt") << "x";
  std::ofstream(tmp.path() / "say \"hi\" now" / "b c.txt") << "x";
  std::ofstream(tmp.path() / "資料 2024" / "報告 1.txt") << "x";
  const std::string t = tmp.str();

  struct Row {
    std::vector<std::string> args;
    std::string destination;
  };
  const Row rows[] = {
      {{}, ""},
      // A file in a folder with a blank: its folder, not the text before the blank.
      {{t + "/My Projects/a.txt"}, t + "/My Projects"},
      {{t + "/My Projects"}, t + "/My Projects"},
      {{t + "/My Projects/"}, t + "/My Projects/"},
      {{t + "/say \"hi\" now/b c.txt"}, t + "/say \"hi\" now"},
      {{t + "/say \"hi\" now"}, t + "/say \"hi\" now"},
      {{t + "/資料 2024/報告 1.txt"}, t + "/資料 2024"},
      {{t + "/資料 2024"}, t + "/資料 2024"},
      // Of several arguments only the first counts, whatever follows it.
      {{t + "/My Projects", t + "/a"}, t + "/My Projects"},
      // Quotes inside an argument are part of it: this names nothing.
      {{"\"" + t + "/My Projects\""}, ""},
      {{t + "/My"}, ""},
  };
  for (const Row& r : rows) {
    const ProbeOutput got = RunProbe(tmp, r.args);
    const std::string shown = r.args.empty() ? "(none)" : r.args[0];
    EXPECT_EQ(got.argument, r.args.empty() ? "" : r.args[0]) << shown;
    EXPECT_EQ(got.destination, r.destination) << shown;
  }
}

}  // namespace
}  // namespace delver
