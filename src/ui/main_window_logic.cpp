#include "ui/main_window_logic.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "create/make_command.h"
#include "messages/messages.h"

namespace delver::ui {

const char kAppTitle[] = "ホリヌキ";
const PathChar kHelpFileName[] = DV_PATH("how to use DV.txt");

namespace {


PathText CurrentFolder() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return {};
  return here.native();
}

}  // namespace

MainWindowLogic::MainWindowLogic(SharedVariables& shared, FileSystem& fs, Screen& screen,
                                 MainWindowView& view, PathText program_folder)
    : shared_(shared),
      fs_(fs),
      screen_(screen),
      view_(view),
      program_folder_(std::move(program_folder)) {}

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
  if (shared_.SakiPath.empty()) shared_.SakiPath = Pick(program_folder_);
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
  shared_.SakiPath = Pick(ExistingPath(fs_, view_.DestinationText(), program_folder_));
  view_.SetDestinationText(shared_.SakiPath);
}

void MainWindowLogic::CmdSanClick() {
  shared_.SakiPath = Pick(ExistingPath(fs_, view_.SourceText(), program_folder_));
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
  // Started by a drop onto its icon, the program rarely runs in its own folder, so
  // the help text is looked for beside the program too. An installed POSIX program
  // keeps its data apart from its executable: PREFIX/bin/delver reads
  // PREFIX/share/delver/.
  PathText installed_data;
  if (fs_.style() == PathStyle::Posix && !program_folder_.empty()) {
    installed_data = Join(Join(ParentPath(program_folder_, PathStyle::Posix), DV_PATH("share"),
                               PathStyle::Posix),
                          DV_PATH("delver"), PathStyle::Posix);
  }
  for (const PathText& folder : {CurrentFolder(), program_folder_, installed_data}) {
    if (folder.empty()) continue;
    PathText file = Join(folder, kHelpFileName, fs_.style());
    if (fs_.TestFolder(file) == EntryType::kOther && view_.OpenHelp(file)) return;
  }
  view_.ShowMessage(messages::kHelpMissing, kAppTitle);
}

void MainWindowLogic::CmdCancelClick() { view_.Close(); }

void MainWindowLogic::CmdMakeClick(int index) {
  // The buttons' indexes, in the order of the control array.
  constexpr MakeMode kModes[] = {MakeMode::kChain, MakeMode::kChildren, MakeMode::kTree};
  if (index < 0 || index > 2) return;
  MakeRequest request;
  request.mode = kModes[index];
  request.source_text = view_.SourceText();
  request.selection = view_.SourceSelection();
  request.destination_text = view_.DestinationText();

  if (request.source_text.empty()) {
    // Ask for a source instead; nothing is created and SourcePath stays as it is.
    SetSource(Pick(program_folder_));
    return;
  }

  view_.SetWaitCursor(true);
  MakeOutcome outcome;
  try {
    outcome = RunMakeCommand(fs_, request);
  } catch (const std::exception& e) {
    view_.SetWaitCursor(false);
    view_.ShowMessage(std::string(messages::kUnexpectedFailure) + e.what(), kAppTitle);
    return;
  }

  switch (outcome.kind) {
    case MakeOutcome::kOpenPicker:
      view_.SetWaitCursor(false);
      SetSource(Pick(program_folder_));
      return;
    case MakeOutcome::kNoticeExit:
      view_.SetWaitCursor(false);
      view_.ShowMessage(messages::kNoticeExit, kAppTitle);
      return;
    case MakeOutcome::kRefused:
      view_.SetWaitCursor(false);
      view_.ShowMessage(messages::DescribeRefusal(outcome.refusal, messages::Language::kJapanese), kAppTitle);
      return;
    case MakeOutcome::kDone: {
      view_.SetWaitCursor(false);
      const std::string message = messages::ReportMessage(outcome.report);
      if (!message.empty()) view_.ShowMessage(message, kAppTitle);
      view_.Close();
      return;
    }
  }
}

}  // namespace delver::ui
