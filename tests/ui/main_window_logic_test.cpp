#include "ui/main_window_logic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fake_screen.h"
#include "messages/messages.h"
#include "paths/memory_file_system.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

namespace delver::ui {
namespace {

namespace stdfs = std::filesystem;
using delver::testing::TempFolder;
using testing::FakeScreen;

PathText P(const stdfs::path& p) { return p.native(); }
// A relative text written with "/" in the platform's own separators.
PathText N(const char* relative) { return stdfs::path(relative).make_preferred().native(); }

// A main window without a window: boxes, buttons and sizes as plain values, and a log
// of everything the logic asked for, in order.
class FakeMainWindow : public MainWindowView {
 public:
  MainWindowLogic* logic = nullptr;
  PathText destination, source, selection;
  bool enabled[3] = {true, true, true};
  float width = 6435, height = 1905;
  float twips_per_pixel = 0;  // when set, widths are whole pixels of this many twips
  double destination_box = 0, source_box = 0;
  WindowState state = WindowState::kNormal;
  bool closed = false, wait = false;
  std::vector<std::string> log;
  std::vector<PathText> picker_starts;
  // What the user does in the picker; doing nothing is closing it by its close box.
  std::function<void(SharedVariables&)> in_picker;
  SharedVariables* shared = nullptr;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<PathText> help_opened;
  bool help_starts = true;

  // What the user does: typing changes the text and raises the change event.
  void Type(PathView text) {
    source = PathText(text);
    selection.clear();
    logic->SourceChanged();
  }
  bool Enabled12() const {
    EXPECT_EQ(enabled[1], enabled[2]);
    return enabled[1] && enabled[2];
  }

  PathText DestinationText() override { return destination; }
  void SetDestinationText(PathView t) override { destination = PathText(t); }
  PathText SourceText() override { return source; }
  PathText SourceSelection() override { return selection; }
  void SetSourceText(PathView t) override {
    // Like a toolkit that reports only real changes.
    bool changed = source != t;
    source = PathText(t);
    selection.clear();
    if (changed) logic->SourceChanged();
  }
  void EnableMakeButton(int index, bool on) override { enabled[index] = on; }
  float OuterWidth() override { return width; }
  float OuterHeight() override { return height; }
  void SetOuterWidth(double w) override {
    log.push_back("width " + std::to_string(static_cast<int>(w)));
    if (twips_per_pixel > 0) w = RoundToEven(w / twips_per_pixel) * double{twips_per_pixel};
    bool changed = width != static_cast<float>(w);
    width = static_cast<float>(w);
    // A change of width raises Resize again at once, inside the running pass.
    if (changed) logic->Resize();
  }
  void SetOuterHeight(double h) override { height = static_cast<float>(h); }
  WindowState State() override { return state; }
  void SetDestinationBoxWidth(double w) override { destination_box = w; }
  void SetSourceBoxWidth(double w) override { source_box = w; }
  void HoldSize(double, double) override {}
  void ShowPicker() override {
    log.push_back("picker");
    picker_starts.push_back(shared->PickedPath);
    if (in_picker) in_picker(*shared);
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    log.push_back(std::string("message") + (wait ? " (waiting)" : ""));
    messages.emplace_back(text, title);
  }
  void SetWaitCursor(bool on) override {
    wait = on;
    log.push_back(on ? "wait" : "default");
  }
  bool OpenHelp(PathView file) override {
    help_opened.emplace_back(file);
    return help_starts;
  }
  void Close() override {
    closed = true;
    log.push_back("close");
  }
  void MoveTo(std::int32_t l, std::int32_t t) override {
    log.push_back("move " + std::to_string(l) + "," + std::to_string(t));
  }
  void MakeTopmost() override { log.push_back("topmost"); }

  // The work runs at once on the window's thread (a worker that is always quick),
  // unless `threaded`: then on a thread of its own, and what it posts waits in a queue
  // until Pump runs it, as a window's event loop would.
  bool threaded = false;
  bool progress_shown = false, can_stop = false;
  std::string counts, current;
  std::thread worker;
  std::mutex queue_mutex;
  std::condition_variable queued;
  std::deque<std::function<void()>> queue;

  ~FakeMainWindow() override {
    if (worker.joinable()) worker.join();
  }
  void StartWork(std::function<void()> work) override {
    if (!threaded) return work();
    worker = std::thread(std::move(work));
  }
  void PostToWindow(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queue.push_back(std::move(task));
    queued.notify_one();
  }
  void ShowProgress() override {
    EXPECT_EQ(std::this_thread::get_id(), window_thread);
    progress_shown = true;
    log.push_back("progress");
  }
  void SetProgress(const std::string& c, const std::string& now, bool stop) override {
    EXPECT_EQ(std::this_thread::get_id(), window_thread);
    EXPECT_TRUE(progress_shown);
    counts = c;
    current = now;
    can_stop = stop;
  }
  void HideProgress() override {
    progress_shown = false;
    log.push_back("progress closed");
  }
  // Runs what was posted until `until` holds; false when it still does not after ten
  // seconds.
  bool Pump(const std::function<bool()>& until) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!until()) {
      std::unique_lock<std::mutex> lock(queue_mutex);
      if (!queued.wait_until(lock, give_up, [&] { return !queue.empty(); })) return false;
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  std::thread::id window_thread = std::this_thread::get_id();
};

class MainWindowLogicTest : public ::testing::Test {
 protected:
  explicit MainWindowLogicTest(FileSystem& fs = NativeFileSystem())
      : program_folder_(P(temp_.path() / "program")),
        logic_(shared_, fs, screen_, view_, program_folder_) {
    temp_.Folders({"program", "dst", "Work/Sales/Reports/Jan", "Work/Sales/Reports/Feb"});
    view_.logic = &logic_;
    view_.shared = &shared_;
  }
  PathText Path(const char* relative) const { return P(temp_.path() / N(relative)); }
  void ConfirmIn(PathText folder) {
    view_.in_picker = [folder](SharedVariables& s) { s.PickedPath = folder; };
  }
  std::set<std::string> Created() const { return temp_.Tree(temp_.path() / "dst"); }

  TempFolder temp_;
  PathText program_folder_;
  SharedVariables shared_;
  FakeScreen screen_;
  FakeMainWindow view_;
  MainWindowLogic logic_;
};

TEST_F(MainWindowLogicTest, LoadWithADestinationFillsTheBoxAndPlacesTheWindow) {
  shared_.SakiPath = Path("dst");
  logic_.Load();
  EXPECT_EQ(view_.destination, Path("dst"));
  EXPECT_TRUE(view_.source.empty());
  EXPECT_EQ(view_.log, (std::vector<std::string>{"move 950,450", "topmost"}));
}

TEST_F(MainWindowLogicTest, LoadWithoutADestinationAsksThePickerFirst) {
  // Closed without confirming: the program's folder becomes the destination.
  logic_.Load();
  EXPECT_EQ(view_.picker_starts, std::vector<PathText>{program_folder_});
  EXPECT_EQ(view_.destination, program_folder_);
  EXPECT_EQ(view_.log.front(), "picker");

  FakeMainWindow confirmed_view;
  SharedVariables shared;
  MainWindowLogic logic(shared, NativeFileSystem(), screen_, confirmed_view, program_folder_);
  confirmed_view.logic = &logic;
  confirmed_view.shared = &shared;
  PathText chosen = Path("dst");
  confirmed_view.in_picker = [&](SharedVariables& s) { s.PickedPath = chosen; };
  logic.Load();
  EXPECT_EQ(shared.SakiPath, chosen);
  EXPECT_EQ(confirmed_view.destination, chosen);
}

// A start folder apart from the program's (an installed program's home folder): every
// picker that knows no folder starts there, and a destination taken from it without
// confirming gets the folders; the help text is still looked for beside the program.
TEST_F(MainWindowLogicTest, AStartFolderApartFromTheProgramsIsWhereNoFolderLeads) {
  temp_.Folders({"home"});
  FakeMainWindow view;
  SharedVariables shared;
  MainWindowLogic logic(shared, NativeFileSystem(), screen_, view, program_folder_, Path("home"));
  view.logic = &logic;
  view.shared = &shared;
  logic.Load();  // closed without confirming
  EXPECT_EQ(view.destination, Path("home"));
  logic.CmdMakeClick(0);  // an empty source box asks for one
  EXPECT_EQ(view.source, Path("home"));
  view.Type(DV_PATH(""));
  logic.CmdSanClick();
  EXPECT_EQ(view.picker_starts, std::vector<PathText>(3, Path("home")));

  view.source = Path("Work/Sales");
  view.selection = N("Sales");
  logic.CmdMakeClick(0);
  EXPECT_TRUE(view.closed);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / "home" / "Sales"));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "program" / "Sales"));

  std::ofstream(temp_.path() / "program" / "how to use DV.txt") << "help";
  logic.CmdHelpClick();
  EXPECT_EQ(view.help_opened,
            std::vector<PathText>{P(temp_.path() / "program" / "how to use DV.txt")});
}

TEST_F(MainWindowLogicTest, ResizeHoldsTheHeightAndTheLeastWidth) {
  struct Row {
    float width;
    WindowState state;
    float want_width;
    double want_boxes;
  };
  const Row rows[] = {
      {5000, WindowState::kNormal, 6435, 5535},    {6435, WindowState::kNormal, 6435, 5535},
      {6434.5f, WindowState::kNormal, 6435, 5535}, {8000, WindowState::kNormal, 8000, 7100},
      {9000, WindowState::kMaximized, 9000, 8100},
  };
  for (const Row& row : rows) {
    view_.width = row.width;
    view_.height = 3000;
    view_.state = row.state;
    logic_.Resize();
    EXPECT_EQ(view_.width, row.want_width) << row.width;
    EXPECT_EQ(view_.height, row.state == WindowState::kNormal ? 1905 : 3000) << row.width;
    EXPECT_EQ(view_.destination_box, row.want_boxes) << row.width;
    EXPECT_EQ(view_.source_box, row.want_boxes) << row.width;
  }
  // At 120 dots per inch the least width is no whole number of pixels: 536 pixels are
  // 6432 twips, 537 are 6444. The window keeps 6432 and the boxes still follow it.
  view_.twips_per_pixel = 12;
  view_.width = 5004;
  view_.state = WindowState::kNormal;
  view_.destination_box = view_.source_box = 0;
  logic_.Resize();
  EXPECT_EQ(view_.width, 6432);
  EXPECT_EQ(view_.destination_box, 5532);
  EXPECT_EQ(view_.source_box, 5532);
  view_.twips_per_pixel = 0;

  // A minimized window is left alone.
  view_.state = WindowState::kMinimized;
  view_.width = 100;
  view_.height = 20;
  logic_.Resize();
  EXPECT_EQ(view_.width, 100);
  EXPECT_EQ(view_.height, 20);
}

TEST_F(MainWindowLogicTest, EnablingRuleFollowsEveryChangeOfTheSourceText) {
  // At start both the text and SourcePath are empty: all enabled.
  EXPECT_TRUE(view_.Enabled12());
  view_.Type(DV_PATH("a"));
  EXPECT_FALSE(view_.Enabled12());
  view_.Type(DV_PATH(""));
  EXPECT_TRUE(view_.Enabled12());

  // After a browse the first keystroke disables, typing back enables, case matters.
  PathText chosen = Path("Work/Sales");
  ConfirmIn(chosen);
  logic_.CmdSanClick();
  EXPECT_EQ(shared_.SourcePath, chosen);
  EXPECT_EQ(view_.source, chosen);
  EXPECT_TRUE(view_.Enabled12());
  view_.Type(chosen + DV_PATH("x"));
  EXPECT_FALSE(view_.Enabled12());
  view_.Type(chosen);
  EXPECT_TRUE(view_.Enabled12());
  PathText upper = chosen;
  upper.back() = 'S';
  view_.Type(upper);
  EXPECT_FALSE(view_.Enabled12());
  EXPECT_TRUE(view_.enabled[0]);

  // Typed by hand, then browsed to exactly that text: the text does not change, yet
  // the rule runs and finds it equal to the new SourcePath.
  PathText typed = Path("Work");
  view_.Type(typed);
  EXPECT_FALSE(view_.Enabled12());
  ConfirmIn(typed);
  logic_.CmdSanClick();
  EXPECT_TRUE(view_.Enabled12());
}

TEST_F(MainWindowLogicTest, BrowseButtonsStartAtTheNearestExistingFolder) {
  // The destination names a folder that has gone: the picker starts above it, and
  // closing it without confirming writes that folder into the box.
  view_.destination = Path("dst/gone/deeper");
  logic_.CmdSakiClick();
  EXPECT_EQ(view_.picker_starts.back(), Path("dst"));
  EXPECT_EQ(view_.destination, Path("dst"));
  EXPECT_EQ(shared_.SakiPath, Path("dst"));

  // Source browse closed without confirming: box and SourcePath become the start.
  view_.Type(Path("Work/Sales/Nope"));
  logic_.CmdSanClick();
  EXPECT_EQ(view_.picker_starts.back(), Path("Work/Sales"));
  EXPECT_EQ(view_.source, Path("Work/Sales"));
  EXPECT_EQ(shared_.SourcePath, Path("Work/Sales"));
  EXPECT_TRUE(view_.Enabled12());

  // An empty box starts at the program's folder.
  view_.Type(DV_PATH(""));
  logic_.CmdSanClick();
  EXPECT_EQ(view_.picker_starts.back(), program_folder_);
}

TEST_F(MainWindowLogicTest, DropsGoWhereTheyLand) {
  std::ofstream(temp_.path() / "Work" / "note.txt") << "x";
  struct Row {
    const char* what;
    DropTarget target;
    std::vector<PathText> names;
    PathText want_destination, want_source;
  };
  const PathText dst = Path("dst"), sales = Path("Work/Sales"), work = Path("Work");
  const PathText note = Path("Work/note.txt"), gone = Path("Work/gone");
  const Row rows[] = {
      {"folder onto the window", DropTarget::kWindow, {sales}, sales, {}},
      {"file onto the destination box", DropTarget::kDestinationBox, {note}, work, {}},
      {"folder onto the source box", DropTarget::kSourceBox, {sales}, dst, sales},
      {"several onto the source box: the first counts",
       DropTarget::kSourceBox,
       {note, sales},
       dst,
       work},
      {"a name that has gone", DropTarget::kSourceBox, {gone, sales}, dst, {}},
      {"no names (dragged text)", DropTarget::kWindow, {}, dst, {}},
      {"an empty name", DropTarget::kDestinationBox, {PathText()}, dst, {}},
  };
  for (const Row& row : rows) {
    view_.destination = dst;
    shared_.SourcePath.clear();
    view_.Type(DV_PATH(""));
    shared_.SakiPath = DV_PATH("unchanged");
    logic_.Drop(row.target, row.names);
    EXPECT_EQ(view_.destination, row.want_destination) << row.what;
    EXPECT_EQ(view_.source, row.want_source) << row.what;
    EXPECT_EQ(shared_.SourcePath, row.want_source) << row.what;
    EXPECT_EQ(shared_.SakiPath, DV_PATH("unchanged")) << row.what;
    EXPECT_TRUE(view_.Enabled12()) << row.what;
  }
  // A drop onto the destination side leaves a typed source and its buttons alone.
  view_.Type(DV_PATH("typed"));
  logic_.Drop(DropTarget::kWindow, {sales});
  EXPECT_EQ(view_.source, DV_PATH("typed"));
  EXPECT_FALSE(view_.Enabled12());
}

TEST_F(MainWindowLogicTest, EmptySourceAsksForOneAndCreatesNothing) {
  view_.destination = Path("dst");
  shared_.SourcePath = DV_PATH("earlier");
  logic_.CmdMakeClick(2);
  EXPECT_EQ(view_.picker_starts, std::vector<PathText>{program_folder_});
  EXPECT_EQ(view_.source, program_folder_);
  EXPECT_EQ(shared_.SourcePath, DV_PATH("earlier"));
  EXPECT_FALSE(view_.Enabled12());
  EXPECT_FALSE(view_.closed);
  EXPECT_TRUE(Created().empty());
  EXPECT_EQ(view_.log, std::vector<std::string>{"picker"});  // no wait pointer
}

TEST_F(MainWindowLogicTest, ChainWithoutSelectionIsTheNoticeExitThenASelectionMakesIt) {
  view_.destination = Path("dst");
  view_.source = Path("Work/Sales/Reports");
  logic_.CmdMakeClick(0);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], (std::pair<std::string, std::string>{"exit", "ホリヌキ"}));
  EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "message"}));
  EXPECT_FALSE(view_.closed);
  EXPECT_TRUE(Created().empty());

  view_.log.clear();
  view_.selection = N("Sales/Reports");
  logic_.CmdMakeClick(0);
  EXPECT_EQ(Created(), (std::set<std::string>{"Sales/", "Sales/Reports/"}));
  EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "close"}));
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST_F(MainWindowLogicTest, ChildrenAndTreeModesCreateBelowTheChainAndClose) {
  view_.destination = Path("dst");
  view_.source = Path("Work/Sales");
  view_.selection = N("Sales");
  logic_.CmdMakeClick(1);
  EXPECT_EQ(Created(), (std::set<std::string>{"Sales/", "Sales/Reports/"}));
  EXPECT_TRUE(view_.closed);

  view_.closed = false;
  view_.selection.clear();
  logic_.CmdMakeClick(2);
  EXPECT_EQ(Created(), (std::set<std::string>{"Sales/", "Sales/Reports/", "Reports/",
                                              "Reports/Jan/", "Reports/Feb/"}));
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(MainWindowLogicTest, FailuresAreToldBeforeTheWindowCloses) {
  std::ofstream(temp_.path() / "dst" / "Sales") << "a file in the way";
  view_.destination = Path("dst");
  view_.source = Path("Work/Sales/Reports");
  view_.selection = N("Sales/Reports");
  logic_.CmdMakeClick(0);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].first.find("Sales"), std::string::npos) << view_.messages[0].first;
  EXPECT_EQ(view_.messages[0].second, "ホリヌキ");
  EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "message", "close"}));
}

TEST_F(MainWindowLogicTest, RefusalsAreToldAndTheWindowStaysOpen) {
  struct Row {
    const char* what;
    int index;
    PathText source, selection;
  };
  const Row rows[] = {
      {"a parent component", 0, Path("Work/Sales"), N("../escape")},
      {"a source that has gone", 1, Path("Work/gone"), N("gone")},
  };
  for (const Row& row : rows) {
    view_.messages.clear();
    view_.log.clear();
    view_.destination = Path("dst");
    view_.source = row.source;
    view_.selection = row.selection;
    logic_.CmdMakeClick(row.index);
    ASSERT_EQ(view_.messages.size(), 1u) << row.what;
    EXPECT_FALSE(view_.messages[0].first.empty()) << row.what;
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "message"})) << row.what;
    EXPECT_FALSE(view_.closed) << row.what;
    EXPECT_TRUE(Created().empty()) << row.what;
  }
}

TEST_F(MainWindowLogicTest, HelpIsLookedForHereThenBesideTheProgramThenInItsDataFolder) {
  const stdfs::path here = temp_.path() / "here";
  temp_.Folders({"here"});
  struct InFolder {
    stdfs::path before = stdfs::current_path();
    explicit InFolder(const stdfs::path& p) { stdfs::current_path(p); }
    ~InFolder() { stdfs::current_path(before); }
  } in_here(here);
  const PathText beside = Path("program/how to use DV.txt");
  const PathText local = Path("here/how to use DV.txt");

  logic_.CmdHelpClick();  // in neither place
  EXPECT_TRUE(view_.help_opened.empty());
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], (std::pair<std::string, std::string>{
                                   messages::HelpFailureMessage(messages::HelpFailure::kNotFound,
                                                                "", messages::Language::kJapanese),
                                   "ホリヌキ"}));

#ifndef _WIN32
  // Installed under a prefix, the text is in PREFIX/share/delver, the last place.
  temp_.Folders({"share/delver"});
  const PathText installed = Path("share/delver/how to use DV.txt");
  std::ofstream(stdfs::path(installed)) << "help";
  logic_.CmdHelpClick();
  EXPECT_EQ(view_.help_opened, std::vector<PathText>{installed});
  view_.help_opened.clear();
#endif

  std::ofstream(stdfs::path(beside)) << "help";
  logic_.CmdHelpClick();
  EXPECT_EQ(view_.help_opened, std::vector<PathText>{beside});

  std::ofstream(stdfs::path(local)) << "help";
  view_.help_opened.clear();
  logic_.CmdHelpClick();
  EXPECT_EQ(view_.help_opened, std::vector<PathText>{local});

  // A viewer that cannot be started: the next place, then the message.
  view_.help_starts = false;
  view_.help_opened.clear();
  logic_.CmdHelpClick();
#ifdef _WIN32
  EXPECT_EQ(view_.help_opened, (std::vector<PathText>{local, beside}));
#else
  EXPECT_EQ(view_.help_opened, (std::vector<PathText>{local, beside, installed}));
#endif
  // Found, but shown by nothing: said so, with the first text found.
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_EQ(view_.messages[1].first,
            messages::HelpFailureMessage(messages::HelpFailure::kNoViewer, ToUtf8(local),
                                         messages::Language::kJapanese));
  EXPECT_FALSE(view_.closed);
}

TEST_F(MainWindowLogicTest, CancelClosesTheWindow) {
  logic_.CmdCancelClick();
  EXPECT_TRUE(view_.closed);
}

// A make command on a slow destination: every folder takes a while, so the work outlasts
// the wait pointer's time and goes on behind the progress window.
class LongMakeCommandTest : public ::testing::Test {
 protected:
  LongMakeCommandTest() : slow_(NativeFileSystem()) {
    temp_.Folders({"program", "dst"});
    for (char a = 'a'; a < 'k'; ++a) {
      for (char b = 'a'; b < 'k'; ++b) {
        std::filesystem::create_directories(temp_.path() / "Work" / std::string(1, a) /
                                            std::string(1, b));
      }
    }
    slow_.before_each_create = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    view_.threaded = true;
    view_.logic = &logic_;
    view_.shared = &shared_;
    view_.destination = P(temp_.path() / "dst");
    view_.source = P(temp_.path() / "Work");
    view_.selection.clear();
  }
  std::size_t Made() const { return temp_.Tree(temp_.path() / "dst").size(); }

  TempFolder temp_;
  delver::testing::SeamFileSystem slow_;
  SharedVariables shared_;
  FakeScreen screen_;
  FakeMainWindow view_;
  MainWindowLogic logic_{shared_, slow_, screen_, view_, P(temp_.path() / "program")};
};

TEST_F(LongMakeCommandTest, ShowsHowFarItIsStopsAtTheNextFolderAndReportsWhatWasMade) {
  // By the progress window's stop button, and by the main window's close box (or Esc),
  // which asks the same.
  for (bool by_close_box : {false, true}) {
    SCOPED_TRACE(by_close_box ? "close box" : "stop button");
    std::filesystem::remove_all(temp_.path() / "dst");
    std::filesystem::create_directory(temp_.path() / "dst");
    view_.log.clear();
    view_.messages.clear();
    view_.closed = false;
    if (view_.worker.joinable()) view_.worker.join();

    logic_.CmdMakeClick(2);
    // Past the wait pointer's time the window's thread is free again, and the work goes
    // on behind the progress window.
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "progress"}));
    EXPECT_TRUE(logic_.Busy());
    EXPECT_TRUE(view_.can_stop);
    // Meanwhile the main window's commands do nothing.
    logic_.CmdSakiClick();
    logic_.CmdMakeClick(0);
    logic_.Drop(DropTarget::kSourceBox, {P(temp_.path() / "program")});
    EXPECT_EQ(view_.picker_starts.size(), 0u);
    EXPECT_EQ(view_.source, P(temp_.path() / "Work"));
    // The count moves.
    ASSERT_TRUE(view_.Pump([&] { return view_.counts.rfind("作成 0 件", 0) != 0; }))
        << view_.counts;

    if (by_close_box) {
      logic_.CmdCancelClick();
    } else {
      logic_.CmdStopClick();
    }
    EXPECT_FALSE(view_.closed);
    EXPECT_FALSE(view_.can_stop);
    EXPECT_EQ(view_.current, messages::kStopping);
    ASSERT_TRUE(view_.Pump([&] { return view_.closed; }));
    EXPECT_FALSE(logic_.Busy());
    // Nothing is undone: the report counts exactly the folders there are.
    const std::size_t made = Made();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 110u);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first,
              "中止しました。作成したフォルダ: " + std::to_string(made) + " 件");
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "progress", "progress closed",
                                                   "message", "close"}));
  }
}

TEST_F(LongMakeCommandTest, EndsWithTheReportAndClosesWhenNotStopped) {
  // A file in the way of one folder: its subtree fails, the rest is made.
  std::ofstream(temp_.path() / "dst" / "c") << "a file in the way";
  // Slow enough, even with the tree shared between walkers, for the progress window.
  slow_.before_each_create = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
  logic_.CmdMakeClick(2);
  ASSERT_TRUE(view_.Pump([&] { return view_.closed; }));
  EXPECT_EQ(Made(), 100u);  // the file, and 99 of 110 folders
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].first.find("（1 件）"), std::string::npos) << view_.messages[0].first;
  EXPECT_EQ(view_.messages[0].first.find("中止"), std::string::npos);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "progress", "progress closed",
                                                 "message", "close"}));
}

// Work that fails outright after the progress window came up: the window is back as it
// was (its controls, with the enabling rule's say on two of them), tells what happened,
// and stays open.
TEST_F(LongMakeCommandTest, AnUnexpectedFailureGivesTheWindowBack) {
  slow_.before_each_create = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    throw std::runtime_error("the disk went away");
  };
  shared_.SourcePath = DV_PATH("another folder");
  view_.enabled[1] = view_.enabled[2] = true;
  logic_.CmdMakeClick(2);
  EXPECT_TRUE(view_.progress_shown);
  ASSERT_TRUE(view_.Pump([&] { return !logic_.Busy(); }));
  EXPECT_EQ(view_.log, (std::vector<std::string>{"wait", "default", "progress", "progress closed",
                                                 "message"}));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].first,
            std::string(messages::kUnexpectedFailure) + "the disk went away");
  EXPECT_FALSE(view_.Enabled12());
  EXPECT_FALSE(view_.closed);
}

// Windows texts on the in-memory file system: a drive root from the picker gives
// doubled separators, which count as one.
TEST(MainWindowLogicWindows, DriveRootDestinationFromThePicker) {
  MemoryFileSystem fs;
  fs.AddDrive('E');
  fs.AddFolder(DV_PATH("C:\\Work\\Sales\\Reports"));
  SharedVariables shared;
  FakeScreen screen;
  FakeMainWindow view;
  MainWindowLogic logic(shared, fs, screen, view, DV_PATH("C:\\Program"));
  view.logic = &logic;
  view.shared = &shared;
  view.in_picker = [](SharedVariables& s) { s.PickedPath = DV_PATH("E:\\"); };
  logic.CmdSakiClick();
  EXPECT_EQ(view.destination, DV_PATH("E:\\"));
  view.source = DV_PATH("C:\\Work\\Sales\\Reports");
  view.selection = DV_PATH("C:\\Work\\Sales");
  logic.CmdMakeClick(0);
  EXPECT_TRUE(view.closed);
  const std::vector<PathText> snapshot = fs.Snapshot();
  EXPECT_NE(std::find(snapshot.begin(), snapshot.end(), DV_PATH("E:\\Work\\Sales\\")),
            snapshot.end());
}

}  // namespace
}  // namespace delver::ui
