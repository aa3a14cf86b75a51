#include "ui/picker_logic.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "messages/messages.h"
#include "ui/natural_less.h"

namespace delver::ui {

PickerLogic::PickerLogic(SharedVariables& shared, FileSystem& fs, Screen& screen, PickerView& view)
    : shared_(shared), fs_(fs), screen_(screen), view_(view) {}

void PickerLogic::Start() {
  drives_ = view_.Drives();
  view_.ShowDrives(drives_);
  // Before the activation moves them, the lists stand where a classic pair stands at
  // first: the drive and the folder the program runs in.
  const PathText here = view_.WorkingFolder();
  drive_ = VolumeHolding(Roots(), here, fs_.style());
  view_.SelectDrive(drive_);
  if (!here.empty()) (void)OpenFolder(here);
}

void PickerLogic::Load() { PlaceNearPointer(shared_, screen_, view_, kPickerPlacement); }

void PickerLogic::Resize() {
  const std::int32_t width = RoundToEven(view_.OuterWidth());
  const std::int32_t height = RoundToEven(view_.OuterHeight());
  // A window dragged smaller than the offsets would give negative sizes; the lists
  // then shrink to nothing instead.
  auto at_least_zero = [](std::int64_t v) { return static_cast<std::int32_t>(v < 0 ? 0 : v); };
  view_.SetConfirmLeft(at_least_zero(std::int64_t{width} - kConfirmLeftOffset));
  view_.SetDriveListWidth(at_least_zero(std::int64_t{width} - kDriveListWidthOffset));
  view_.SetDirListWidth(at_least_zero(std::int64_t{width} - kDirListWidthOffset));
  view_.SetDirListHeight(at_least_zero(std::int64_t{height} - kDirListHeightOffset));
}

void PickerLogic::Activate() {
  // Both steps pass over their own failures silently. A drive set here counts as a
  // change of drive, as if the user had chosen it; the folder step then moves the list
  // to the start folder itself.
  const PathStyle style = fs_.style();
  const int index = VolumeHolding(Roots(), DriveTextOf(shared_.PickedPath, style), style);
  if (index >= 0 && index != drive_) {
    drive_ = index;
    view_.SelectDrive(index);
    DriveChange();
  }
  (void)OpenFolder(shared_.PickedPath);
}

void PickerLogic::DriveChosen(int index) {
  drive_ = index >= 0 && static_cast<std::size_t>(index) < drives_.size() ? index : -1;
  DriveChange();
}

void PickerLogic::DriveChange() {
  Status status = OpenFolder(DriveText());
  if (!status.failed()) return;
  // Nothing is put back: the drive list shows the failed drive, the directory list its
  // old folder.
  view_.ShowMessage(messages::DriveMessage(status), messages::kDriveMessageTitle);
}

void PickerLogic::OpenRow(std::size_t row) {
  if (row >= rows_.size()) return;
  // A folder that cannot be opened leaves the list as it is.
  const PathText path = rows_[row].path;
  (void)OpenFolder(path);
}

void PickerLogic::EnterRow(std::size_t row) {
  if (row < rows_.size() && rows_[row].path == folder_) return CmdSetClick();
  OpenRow(row);
}

void PickerLogic::CmdSetClick() {
  shared_.PickedPath = folder_;
  view_.Close();
}

std::vector<PathText> PickerLogic::Roots() const {
  std::vector<PathText> roots;
  for (const Drive& drive : drives_) roots.push_back(drive.root);
  return roots;
}

PathText PickerLogic::DriveText() const {
  return drive_ >= 0 && static_cast<std::size_t>(drive_) < drives_.size()
             ? drives_[static_cast<std::size_t>(drive_)].root
             : PathText();
}

Status PickerLogic::OpenFolder(PathView path) {
  // No folder text (no drive chosen, say): what the system says of a path it cannot find.
  if (path.empty()) {
    return fs_.style() == PathStyle::Windows ? Status::Win32(3) : Status::Errno(ENOENT);
  }
  const PathStyle style = fs_.style();
  PathText folder = CleanFolderText(view_.FullPath(path), style);
  std::vector<Subfolder> subfolders;
  Status status = ListSubfolders(fs_, folder, subfolders);
  if (!status.ok()) return status;

  std::vector<FolderRow> rows;
  int depth = 0;
  for (auto& [name, full] : FolderAncestors(folder, style)) {
    rows.push_back({std::move(name), std::move(full), depth++, true});
  }
  const std::size_t current = rows.empty() ? 0 : rows.size() - 1;
  const std::size_t first_subfolder = rows.size();
  // A root ends in its separator already.
  PathText base = folder;
  if (base.empty() || base.back() != Separator(style)) base.push_back(Separator(style));
  for (Subfolder& sub : subfolders) {
    if (IsHiddenFolderName(sub.name, style)) continue;
    PathText full = base + sub.name;
    rows.push_back({std::move(sub.name), std::move(full), depth, false});
  }
  std::sort(rows.begin() + static_cast<std::ptrdiff_t>(first_subfolder), rows.end(),
            [](const FolderRow& a, const FolderRow& b) { return NaturalLess(a.name, b.name); });

  folder_ = std::move(folder);
  rows_ = std::move(rows);
  view_.ShowRows(rows_, current);
  return Status::Ok();
}

bool IsHiddenFolderName(PathView name, PathStyle style) {
  return style == PathStyle::Posix && !name.empty() && name.front() == '.';
}

PathText DriveTextOf(PathView picked, PathStyle style) {
  if (style == PathStyle::Windows) return PathText(picked.substr(0, 3));
  return PathText(picked);
}

int VolumeHolding(const std::vector<PathText>& roots, PathView path, PathStyle style) {
  if (style == PathStyle::Windows) {
    if (path.empty()) return -1;
    for (size_t i = 0; i < roots.size(); ++i) {
      if (!roots[i].empty() && SameName(roots[i].substr(0, 1), path.substr(0, 1), style) &&
          roots[i].size() >= 2 && roots[i][1] == ':') {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  int best = -1;
  size_t best_depth = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (roots[i].empty() || !IsSameOrInside(path, roots[i], style)) continue;
    PathText clean = CleanFolderText(roots[i], style);
    size_t depth = clean.size();
    if (best < 0 || depth > best_depth) {
      best = static_cast<int>(i);
      best_depth = depth;
    }
  }
  return best;
}

namespace {

// The length of the root at the start of a clean text: "/", "C:\", "\\srv\share\";
// 0 for a relative text.
}  // namespace

PathText CleanFolderText(PathView path, PathStyle style) { return TidyFolderText(path, style); }

std::vector<std::pair<PathText, PathText>> FolderAncestors(PathView folder, PathStyle style) {
  const PathChar sep = Separator(style);
  std::vector<std::pair<PathText, PathText>> out;
  const size_t root = RootLength(folder, style);
  size_t start = root;
  if (root > 0)
    out.emplace_back(PathText(folder.substr(0, root)), PathText(folder.substr(0, root)));
  while (start < folder.size()) {
    size_t end = folder.find(sep, start);
    if (end == PathView::npos) end = folder.size();
    if (end > start) {
      out.emplace_back(PathText(folder.substr(start, end - start)),
                       PathText(folder.substr(0, end)));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace delver::ui
