// The progress line as a real terminal shows it: delver-cli in a tmux pane of a known
// width, with names of wide pictographs and of characters of no width of their own, and
// the screen read back after the summary. What the terminal makes of every character
// is its own, not this program's count of it: a line that wrapped, or a row the erase
// did not reach, stays on the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/skip_outside_ci.h"
#include "support/temp_folder.h"

extern char** environ;

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr char kTmux[] = "/usr/bin/tmux";

// tmux on a server of this test's own, at 100 columns; the output of a command such as
// capture-pane.
std::string Tmux(const std::string& socket, std::vector<std::string> args) {
  args.insert(args.begin(), {kTmux, "-u", "-L", socket, "-f", "/dev/null"});
  // The pipe's own ends are closed in tmux, and the server it starts lets go of its
  // standard output: the end of what the client writes is the end of the pipe.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kTmux, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return out;
}

class TerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTmux, X_OK) != 0) DELVER_SKIP_OUTSIDE_CI("needs tmux");
    // English messages; UTF-8, so that tmux takes the names' characters as such.
    setenv("LC_ALL", "C.UTF-8", 1);
    socket_ = "delver-test-" + std::to_string(getpid());
    tmp.Folders({"dest"});
    fifo_ = tmp.str() + "/list";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  // A source of 40 folders of 40, each name `part` six times and a number: long enough
  // that the progress line is cut to the terminal's width.
  void Grid(const std::string& part) const {
    std::string name;
    for (int k = 0; k < 6; ++k) name += part;
    for (int i = 0; i < 40; ++i) {
      for (int j = 0; j < 40; ++j) {
        stdfs::create_directories(tmp.path() / "src" / (name + std::to_string(i)) /
                                  (name + std::to_string(j)));
      }
    }
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux(socket_, {"kill-server"});
  }

  // Starts a dry run of the whole tree in a pane, its list into the FIFO, and returns
  // the FIFO's reading end.
  int Start() {
    // The pane stays while the screen is read (a dead pane's last output may be lost).
    const std::string command = std::string("'") + DELVER_CLI_PATH +
                                "' --dry-run --tree --select '' '" + tmp.str() + "/src' '" +
                                tmp.str() + "/dest' > '" + fifo_ + "'; sleep 120";
    Tmux(socket_, {"new-session", "-d", "-x", "100", "-y", "30", "-s", "t", command});
    return open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }

  // Reads from the list until `bytes` more have come (0: to its end), pausing `pause`
  // after each read, so that the walk waits on it and the line is drawn many times.
  static std::size_t Read(int fd, std::size_t bytes, std::chrono::milliseconds pause) {
    std::size_t got = 0;
    bool seen = false;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while ((bytes == 0 || got < bytes) && Clock::now() < give_up) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 100);
      char buffer[1024];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        seen = true;
        std::this_thread::sleep_for(pause);
      } else if (n == 0 && seen) {
        break;  // the program closed it
      }
    }
    return got;
  }

  // The pane's rows that hold anything, once a row is `summary` or ends with it.
  std::vector<std::string> Screen(const std::string& summary) {
    std::vector<std::string> rows;
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < give_up) {
      rows.clear();
      std::istringstream in(Tmux(socket_, {"capture-pane", "-p", "-t", "t"}));
      bool found = false;
      for (std::string row; std::getline(in, row);) {
        row.erase(row.find_last_not_of(' ') + 1);
        if (row.empty()) continue;
        found = found || row == summary || row.ends_with(summary);
        rows.push_back(row);
      }
      if (found) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return rows;
  }

  TempFolder tmp;
  std::string socket_;
  std::string fifo_;
};

// Pictographs that terminals draw two wide; characters of no width of their own:
// joiners, a word joiner, a combining accent.
TEST_F(TerminalScreen, TheProgressLineOfWideNamesLeavesOnlyTheSummary) {
  Grid("\u26a1\u231a\u2b50\u8cc7");
  const int list = Start();
  ASSERT_GE(list, 0);
  // Held a little at each 1 KB of the list: the line is drawn again and again, over
  // itself, with ever other names.
  Read(list, 0, std::chrono::milliseconds(3));
  close(list);
  const std::string summary = "would create 1640, there already 0, would fail 0";
  EXPECT_EQ(Screen(summary), std::vector<std::string>{summary});
}

TEST_F(TerminalScreen, TheProgressLineOfZeroWidthCharactersLeavesOnlyTheSummary) {
  Grid("a\u200bb\u200c\u200dc\u2060e\u0301");
  const int list = Start();
  ASSERT_GE(list, 0);
  Read(list, 0, std::chrono::milliseconds(3));
  close(list);
  const std::string summary = "would create 1640, there already 0, would fail 0";
  EXPECT_EQ(Screen(summary), std::vector<std::string>{summary});
}

TEST_F(TerminalScreen, AfterCtrlCTheSummaryStandsOnACleanRow) {
  Grid("plain-name-");
  const int list = Start();
  ASSERT_GE(list, 0);
  // About half of the list (some 270 KB): the program has drawn its line, and waits
  // to write the rest, 128 KB of which the pipe and its buffer hold.
  Read(list, 140 * 1024, std::chrono::milliseconds(2));
  // The terminal echoes "^C" where the cursor is, after the progress line.
  Tmux(socket_, {"send-keys", "-t", "t", "C-c"});
  Read(list, 0, std::chrono::milliseconds(0));
  close(list);
  const std::vector<std::string> rows = Screen("interrupted");
  ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
  EXPECT_TRUE(rows[0].starts_with("would create ")) << rows[0];
  EXPECT_TRUE(rows[0].ends_with(", would fail 0, interrupted")) << rows[0];
}

}  // namespace
}  // namespace delver
