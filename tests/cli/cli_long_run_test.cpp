// delver-cli on runs long enough to watch and to stop: the progress line on a terminal,
// and SIGINT and SIGTERM in the middle of a run. A run is held in its middle by not
// reading what it writes: once the pipe is full it waits, so a signal sent then always
// lands mid-run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"

extern char** environ;

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;

// Starts delver-cli with standard output and error (and input, when given) on the given
// descriptors.
pid_t Start(std::vector<std::string> args, int out, int err, int in = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  args.insert(args.begin(), DELVER_CLI_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, DELVER_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or 1000 and the signal that ended the program.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Reads until `bytes` have come, or to the end when `bytes` is 0.
std::string Read(int fd, std::size_t bytes = 0) {
  std::string text;
  char buffer[4096];
  while (bytes == 0 || text.size() < bytes) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Slurp(const stdfs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  ~Pipe() {
    if (read >= 0) close(read);
    CloseWrite();
  }
};

class CliLongRun : public ::testing::Test {
 protected:
  CliLongRun() {
    setenv("LC_ALL", "C", 1);
    tmp.Folders({"dest"});
  }
  // A source of `a` folders with `b` subfolders each, named so that every path under
  // the destination is as long as every other.
  void Grid(int a, int b) const {
    char name[32];
    for (int i = 0; i < a; ++i) {
      for (int j = 0; j < b; ++j) {
        std::snprintf(name, sizeof name, "src/a%03d/b%03d", i, j);
        stdfs::create_directories(tmp.path() / name);
      }
    }
  }
  std::string At(const char* relative) const { return tmp.str() + "/" + relative; }
  std::size_t Made() const { return tmp.Tree(tmp.path() / "dest").size(); }
  TempFolder tmp;
};

// A dry run stopped by SIGINT: its list ends on a whole line and holds only whole paths,
// as many as the summary says, which says it was interrupted; the exit status is 130.
TEST_F(CliLongRun, SigintStopsADryRunOnAWholeLineWithTheSummary) {
  Grid(100, 100);  // about 400 KB of paths: far more than a pipe and a buffer hold
  Pipe out;
  const stdfs::path err = tmp.path() / ".err";
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid =
      Start({"--dry-run", "--tree", "--select", "", At("src"), At("dest")}, out.write, err_fd);
  ASSERT_GT(pid, 0);
  out.CloseWrite();
  close(err_fd);
  std::string list = Read(out.read, 4096);
  ASSERT_GE(list.size(), 4096u);
  kill(pid, SIGINT);
  list += Read(out.read);
  EXPECT_EQ(Wait(pid), 130);

  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), '\n');
  const std::vector<std::string> lines = Lines(list);
  const std::string dest = At("dest/");
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind(dest, 0), 0u) << line;
    ASSERT_TRUE(line.size() == dest.size() + 4 || line.size() == dest.size() + 9) << line;
  }
  EXPECT_LT(lines.size(), 10100u);
  EXPECT_EQ(Slurp(err), "would create " + std::to_string(lines.size()) +
                            ", there already 0, would fail 0, interrupted\n");
  EXPECT_EQ(Made(), 0u);
}

// Whether the process still catches `signal` (Linux's account of its handlers).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u) != 0;
    }
  }
  return false;
}

// A second Ctrl-C ends a run at once, whatever the first one's stop waits for (here a
// reader that reads nothing more): the first one's handler is gone once it has run, so
// the second one does what Ctrl-C always does.
TEST_F(CliLongRun, ASecondSigintEndsTheRunAtOnce) {
  Grid(30, 100);  // far more paths than a pipe holds
  Pipe out;
  const pid_t pid =
      Start({"--dry-run", "--tree", "--select", "", At("src"), At("dest")}, out.write, out.write);
  ASSERT_GT(pid, 0);
  out.CloseWrite();
  // Held: the pipe is full, so the run waits to write the rest of its list, before the
  // first SIGINT and after it.
  const int room = fcntl(out.read, F_GETPIPE_SZ);
  int waiting = 0;
  for (int i = 0; i < 2000 && waiting + 4096 < room; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ioctl(out.read, FIONREAD, &waiting);
  }
  ASSERT_GE(waiting + 4096, room) << "the run did not fill its pipe in 20 s";
  ASSERT_TRUE(Catches(pid, SIGINT));
  kill(pid, SIGINT);
  for (int i = 0; i < 1000 && Catches(pid, SIGINT); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(Catches(pid, SIGINT)) << "the first SIGINT was not taken in 10 s";
  kill(pid, SIGINT);
  Read(out.read);
  EXPECT_EQ(Wait(pid), 1000 + SIGINT);
}

// A real run stopped by SIGTERM, its failures on a pipe: every line whole, the summary
// last, and the count made is what there is; the exit status is 143.
TEST_F(CliLongRun, SigtermStopsARunWithEveryLineWholeAndTheSummaryLast) {
  // Every other folder meets a file in the way: a failure line each, about 200 KB.
  char name[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "f%04d", i);
    stdfs::create_directories(tmp.path() / "src" / name);
    if (i % 2 == 0) std::ofstream(tmp.path() / "dest" / name) << "in the way";
  }
  Pipe err;
  const int out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start({"--children", "--jobs", "1", "--select", "", At("src"), At("dest")},
                          out_fd, err.write);
  ASSERT_GT(pid, 0);
  err.CloseWrite();
  close(out_fd);
  std::string text = Read(err.read, 4096);
  ASSERT_GE(text.size(), 4096u);
  kill(pid, SIGTERM);
  text += Read(err.read);
  EXPECT_EQ(Wait(pid), 143);

  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 2u);
  const std::string summary = lines.back();
  lines.pop_back();
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind("failed: " + At("dest/f"), 0), 0u) << line;
    ASSERT_NE(line.find(": something that is not a folder has this name"), std::string::npos)
        << line;
  }
  const std::size_t made = Made() - 1500;  // less the files
  EXPECT_LT(made + lines.size(), 3000u);
  EXPECT_EQ(summary, "created " + std::to_string(made) + ", there already 0, failed " +
                         std::to_string(lines.size()) + ", interrupted");
}

// A SIGTERM sent in the program's first instant, before it could set its handlers: the
// parent holds it back with a blocked signal mask, which the program inherits, so that
// it is pending from the start whatever the timing. The run still stops at once, and
// tells its summary, with 143.
TEST_F(CliLongRun, ASigtermFromTheFirstInstantStillGivesTheSummaryAnd143) {
  Grid(10, 10);
  const stdfs::path err = tmp.path() / ".err";
  for (const char* mode : {"--tree", "--children"}) {
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> args = {DELVER_CLI_PATH, mode, "--select", "", At("src"), At("dest")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, DELVER_CLI_PATH, &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 143) << mode;
    // The walk stops at its first look at the stop, once the level it is on is made.
    const std::string summary = Slurp(err);
    EXPECT_EQ(summary, "created " + std::to_string(Made()) + ", there already 0, failed 0, " +
                           "interrupted\n")
        << mode;
    EXPECT_LT(Made(), 100u) << mode;
    stdfs::remove_all(tmp.path() / "dest");
    stdfs::create_directory(tmp.path() / "dest");
  }
}

// What a terminal shows after `text`: each line as the carriage returns and line feeds
// leave it, without trailing spaces.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> screen(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& line = screen.back();
    if (text.compare(i, 3, "\x1b[K") == 0) {  // erase to the end of the line
      if (column < line.size()) line.resize(column);
      i += 2;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      screen.emplace_back();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  for (std::string& line : screen) line.erase(line.find_last_not_of(' ') + 1);
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

// With standard error on a terminal 60 columns wide, the progress line is drawn within
// the width, and gone before the summary.
TEST_F(CliLongRun, OnATerminalTheProgressLineIsDrawnAndErasedBeforeTheSummary) {
  Grid(100, 100);
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 60;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  Pipe out;
  const pid_t pid =
      Start({"--dry-run", "--tree", "--select", "", At("src"), At("dest")}, out.write, slave);
  ASSERT_GT(pid, 0);
  out.CloseWrite();
  // Held while its list waits in the pipe: the walk is past the first tenth of a second
  // when it goes on, and the line is drawn at its next folder.
  std::string list = Read(out.read, 4096);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  list += Read(out.read);
  EXPECT_EQ(Wait(pid), 0);
  const std::string summary = "would create 10100, there already 0, would fail 0";

  std::string shown;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown.find(summary) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(slave);
  close(master);

  EXPECT_NE(shown.find("\rwould create "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/s)"), std::string::npos) << shown;
  std::string part;
  for (char c : shown) {
    if (c == '\r' || c == '\n') {
      if (part.ends_with("\x1b[K")) part.resize(part.size() - 3);
      EXPECT_LE(part.size(), 57u) << part;  // room for the last column and an echoed ^C
      part.clear();
    } else {
      part += c;
    }
  }
  EXPECT_EQ(Screen(shown), std::vector<std::string>{summary}) << shown;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 10100);
}

// A stop while what the run is to read does not come: a list from a FIFO that has no
// writer (its opening waits), a list on standard input whose writer stalls after a line,
// and patterns from such a FIFO. The summary comes within the promised second (a loaded
// machine given room), names what did not answer, and the exit status is the signal's;
// nothing is made.
TEST_F(CliLongRun, AStopIsHeardWhileAListOrAPatternFileIsRead) {
  tmp.Folders({"src/a"});
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  struct Row {
    const char* what;
    std::vector<std::string> args;  // "@x" stands for the temporary folder's "x"
    bool stalled_input;
    int signal;
    std::string named;
  };
  const Row rows[] = {
      {"a list from a FIFO without a writer",
       {"--from-list", "@fifo", "@dest"},
       false,
       SIGTERM,
       At("fifo")},
      {"a list on standard input from a stalled writer",
       {"--from-list", "-", "@dest"},
       true,
       SIGINT,
       "standard input"},
      {"patterns from a FIFO without a writer",
       {"--exclude-from", "@fifo", "--tree", "--select", "", "@src", "@dest"},
       false,
       SIGINT,
       At("fifo")},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args;
    for (const std::string& a : row.args) {
      args.push_back(a.starts_with("@") ? At(a.substr(1).c_str()) : a);
    }
    Pipe in;
    if (row.stalled_input) {
      ASSERT_EQ(write(in.write, "a\n", 2), 2);
    }
    const stdfs::path err = tmp.path() / ".err";
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Start(args, null_fd, err_fd, row.stalled_input ? in.read : -1);
    ASSERT_GT(pid, 0);
    close(err_fd);
    close(null_fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the read
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, row.signal);
    // A program that does not end by itself is ended, so that the test fails and goes on.
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0 || std::chrono::steady_clock::now() - sent > std::chrono::seconds(10)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    kill(pid, SIGKILL);
    const int status = Wait(pid);
    EXPECT_EQ(status, 128 + row.signal) << row.what;
    EXPECT_LT(took.count(), 2500) << row.what << ": ended " << took.count()
                                  << " ms after the signal";
    const std::string said = Slurp(err);
    EXPECT_NE(said.find(row.named + ": the file system did not answer"), std::string::npos)
        << row.what << "\n"
        << said;
    EXPECT_NE(said.find("interrupted"), std::string::npos) << row.what << "\n" << said;
    EXPECT_EQ(Made(), 0u) << row.what;
  }
}

}  // namespace
}  // namespace delver
