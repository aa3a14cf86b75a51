#include "ui/main_window_logic.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "create/make_command.h"
#include "create/progress.h"
#include "messages/messages.h"

namespace delver::ui {

const char kAppTitle[] = "ホリヌキ";
const PathChar kHelpFileName[] = DV_PATH("how to use DV.txt");

// One make command's work and what its thread and the window's thread hand each other.
// The window's thread waits for the end up to kProgressAfter; past that it hands the
// end over (`handed_over`), and the work's thread posts it back instead.
struct MainWindowLogic::Job {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool handed_over = false;
  bool counts_posted = false;  // one update at a time waits in the window's queue
  std::uint64_t created = 0, existed = 0, failed = 0;
  std::string current;
  MakeOutcome outcome;
  std::string unexpected;   // what went wrong where nothing should have
  bool stop_asked = false;  // the window's thread only
  std::optional<ProgressMeter> meter;
};

namespace {

PathText CurrentFolder() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return {};
  return here.native();
}

}  // namespace

MainWindowLogic::MainWindowLogic(SharedVariables& shared, FileSystem& fs, Screen& screen,
                                 MainWindowView& view, PathText program_folder,
                                 PathText start_folder)
    : shared_(shared),
      fs_(fs),
      screen_(screen),
      view_(view),
      program_folder_(std::move(program_folder)),
      start_folder_(start_folder.empty() ? program_folder_ : std::move(start_folder)) {}

PathText MainWindowLogic::Pick(PathText start_folder) {
  shared_.PickedPath = std::move(start_folder);
  view_.ShowPicker();
  return shared_.PickedPath;
}

void MainWindowLogic::SetSource(PathView text) {
  view_.SetSourceText(text);
  // Also when the text set equals the old one, which a toolkit may not report.
  SourceChanged();
}

void MainWindowLogic::Load() {
  view_.HoldSize(kMainLeastWidth, kMainOuterHeight);
  if (shared_.SakiPath.empty()) shared_.SakiPath = Pick(start_folder_);
  view_.SetDestinationText(shared_.SakiPath);
  PlaceNearPointer(shared_, screen_, view_, kMainWindowPlacement);
}

void MainWindowLogic::Resize() {
  ++resize_passes_;
  const WindowState state = view_.State();
  // A minimized window has no size to hold, and a maximized one is the window
  // manager's to size: forcing either would fight it. The boxes still follow the width.
  if (state == WindowState::kMinimized) return;
  if (state == WindowState::kNormal) {
    view_.SetOuterHeight(kMainOuterHeight);
    if (view_.OuterWidth() < kMainLeastWidth) {
      // The change of width brings the next pass, which sets the boxes. Where a pixel
      // is more than a twip the least width may have no exact size in pixels: the
      // window then keeps the width it has, no next pass comes, and this pass sets them.
      const unsigned pass = resize_passes_;
      view_.SetOuterWidth(kMainLeastWidth);
      if (resize_passes_ != pass) return;
    }
  }
  auto box_width = [this] {
    double width = static_cast<double>(view_.OuterWidth()) - kBoxMargin;
    return width < 0 ? 0.0 : width;
  };
  view_.SetDestinationBoxWidth(box_width());
  view_.SetSourceBoxWidth(box_width());
}

void MainWindowLogic::CmdSakiClick() {
  if (Busy()) return;
  shared_.SakiPath = Pick(ExistingPath(fs_, view_.DestinationText(), start_folder_));
  view_.SetDestinationText(shared_.SakiPath);
}

void MainWindowLogic::CmdSanClick() {
  if (Busy()) return;
  shared_.SakiPath = Pick(ExistingPath(fs_, view_.SourceText(), start_folder_));
  // SourcePath first, so that the rule which the new text sets off finds the two equal.
  shared_.SourcePath = shared_.SakiPath;
  SetSource(shared_.SakiPath);
}

void MainWindowLogic::SourceChanged() {
  const bool same = view_.SourceText() == shared_.SourcePath;
  view_.EnableMakeButton(1, same);
  view_.EnableMakeButton(2, same);
}

void MainWindowLogic::Drop(DropTarget target, const std::vector<PathText>& names) {
  if (Busy()) return;
  // Dragged text carries no names, and a name may have gone since the drag began:
  // either way there is no folder to take, and nothing changes.
  if (names.empty() || names.front().empty()) return;
  const PathText& first = names.front();
  if (fs_.TestFolder(first) == EntryType::kNone) return;
  PathText folder = FolderOf(fs_, first);
  if (folder.empty()) return;
  if (target == DropTarget::kSourceBox) {
    shared_.SourcePath = folder;
    SetSource(folder);
  } else {
    view_.SetDestinationText(folder);
  }
}

void MainWindowLogic::CmdHelpClick() {
  if (Busy()) return;
  // Started by a drop onto its icon, the program rarely runs in its own folder, so
  // the help text is looked for beside the program too. An installed POSIX program
  // keeps its data apart from its executable: PREFIX/bin/delver reads
  // PREFIX/share/delver/.
  PathText installed_data;
  if (fs_.style() == PathStyle::Posix && !program_folder_.empty()) {
    installed_data = Join(
        Join(ParentPath(program_folder_, PathStyle::Posix), DV_PATH("share"), PathStyle::Posix),
        DV_PATH("delver"), PathStyle::Posix);
  }
  PathText found;
  for (const PathText& folder : {CurrentFolder(), program_folder_, installed_data}) {
    if (folder.empty()) continue;
    PathText file = Join(folder, kHelpFileName, fs_.style());
    if (fs_.TestFolder(file) != EntryType::kOther) continue;
    if (view_.OpenHelp(file)) return;
    if (found.empty()) found = std::move(file);
  }
  // The user is told which it was: a text to put in place, or a viewer to install.
  view_.ShowMessage(messages::HelpFailureMessage(found.empty() ? messages::HelpFailure::kNotFound
                                                               : messages::HelpFailure::kNoViewer,
                                                 ToUtf8(found), messages::Language::kJapanese),
                    kAppTitle);
}

void MainWindowLogic::CmdCancelClick() {
  // Closing now would leave the work running and no report: it is asked to stop, and
  // its end closes the window.
  if (Busy()) return CmdStopClick();
  view_.Close();
}

void MainWindowLogic::CmdMakeClick(int index) {
  // The buttons' indexes, in the order of the control array.
  constexpr MakeMode kModes[] = {MakeMode::kChain, MakeMode::kChildren, MakeMode::kTree};
  if (index < 0 || index > 2 || Busy()) return;
  MakeRequest request;
  request.mode = kModes[index];
  request.source_text = view_.SourceText();
  request.selection = view_.SourceSelection();
  request.destination_text = view_.DestinationText();

  if (request.source_text.empty()) {
    // Ask for a source instead; nothing is created and SourcePath stays as it is.
    SetSource(Pick(start_folder_));
    return;
  }

  view_.SetWaitCursor(true);
  auto job = std::make_shared<Job>();
  // The meter calls back on the work's thread: it keeps the counts for the window's
  // thread and, once the progress window is up, asks that thread to show them.
  // A weak reference: the job holds the meter, and the work's thread holds the job.
  job->meter.emplace(nullptr, [this, weak = std::weak_ptr<Job>(job)](const Progress& p) {
    std::shared_ptr<Job> j = weak.lock();
    if (!j) return;
    std::unique_lock<std::mutex> lock(j->mutex);
    j->created = p.created;
    j->existed = p.existed;
    j->failed = p.failed;
    j->current = ToUtf8(p.current);
    if (!j->handed_over || j->counts_posted) return;
    j->counts_posted = true;
    lock.unlock();
    view_.PostToWindow([this, j] { ShowCounts(*j); });
  });
  view_.StartWork([this, job, request = std::move(request)] {
    MakeOutcome outcome;
    std::string unexpected;
    try {
      outcome = RunMakeCommand(fs_, request, &*job->meter);
    } catch (const std::exception& e) {
      unexpected = e.what();
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    job->outcome = std::move(outcome);
    job->unexpected = std::move(unexpected);
    job->done = true;
    if (!job->handed_over) {
      job->ended.notify_all();
      return;
    }
    lock.unlock();
    view_.PostToWindow([this, job] { Finish(job); });
  });

  std::unique_lock<std::mutex> lock(job->mutex);
  if (job->ended.wait_for(lock, kProgressAfter, [&] { return job->done; })) {
    lock.unlock();
    Finish(job);
    return;
  }
  job->handed_over = true;
  lock.unlock();
  job_ = job;
  view_.SetWaitCursor(false);
  view_.ShowProgress();
  ShowCounts(*job);
}

void MainWindowLogic::ShowCounts(Job& job) {
  if (job_.get() != &job) return;  // ended meanwhile
  std::unique_lock<std::mutex> lock(job.mutex);
  job.counts_posted = false;
  const std::string counts = messages::ProgressCounts(job.created, job.existed, job.failed);
  std::string current = job.stop_asked ? std::string(messages::kStopping) : job.current;
  lock.unlock();
  view_.SetProgress(counts, current, !job.stop_asked);
}

void MainWindowLogic::CmdStopClick() {
  if (!job_ || job_->stop_asked) return;
  job_->stop_asked = true;
  job_->meter->RequestStop();
  ShowCounts(*job_);
}

void MainWindowLogic::Finish(const std::shared_ptr<Job>& job) {
  const bool shown = job_ == job;
  if (shown) {
    job_.reset();
    view_.HideProgress();
  } else {
    view_.SetWaitCursor(false);
  }
  // The window stays open after a refusal: its controls take input again, and the
  // enabling rule decides the two make buttons as before.
  auto stay = [&] {
    if (shown) SourceChanged();
  };
  if (!job->unexpected.empty()) {
    stay();
    view_.ShowMessage(std::string(messages::kUnexpectedFailure) + job->unexpected, kAppTitle);
    return;
  }
  const MakeOutcome& outcome = job->outcome;
  switch (outcome.kind) {
    case MakeOutcome::kOpenPicker:
      stay();
      SetSource(Pick(start_folder_));
      return;
    case MakeOutcome::kNoticeExit:
      stay();
      view_.ShowMessage(messages::kNoticeExit, kAppTitle);
      return;
    case MakeOutcome::kRefused:
      stay();
      view_.ShowMessage(messages::DescribeRefusal(outcome.refusal, ToUtf8(outcome.refusal.path),
                                                  messages::Language::kJapanese),
                        kAppTitle);
      return;
    case MakeOutcome::kDone: {
      const std::string message = messages::ReportMessage(outcome.report);
      if (!message.empty()) view_.ShowMessage(message, kAppTitle);
      view_.Close();
      return;
    }
  }
}

}  // namespace delver::ui
