// The folder picker's behaviour, independent of any toolkit: its placement, its layout
// on every resize, the start drive and folder when it is activated, the drive change
// with its message, and the confirm action that hands the chosen folder back through
// PickedPath.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/placement.h"

namespace delver::ui {


// The layout's offsets from the outer frame's size, in twips.
inline constexpr std::int32_t kConfirmLeftOffset = 780;
inline constexpr std::int32_t kDriveListWidthOffset = 825;
inline constexpr std::int32_t kDirListWidthOffset = 105;
inline constexpr std::int32_t kDirListHeightOffset = 800;

// What setting the drive list's drive came to.
enum class DriveSet {
  kFailed,     // no drive of that text; the list keeps its drive
  kUnchanged,  // that drive was current already
  kChanged,    // another drive is current now, as if the user had chosen it
};

class PickerView : public PlacedWindow {
 public:
  // The outer frame's size in twips.
  virtual float OuterWidth() = 0;
  virtual float OuterHeight() = 0;
  virtual void SetConfirmLeft(std::int32_t twips) = 0;
  virtual void SetDriveListWidth(std::int32_t twips) = 0;
  virtual void SetDirListWidth(std::int32_t twips) = 0;
  virtual void SetDirListHeight(std::int32_t twips) = 0;

  // The drive list: selects the drive (volume) that the text names or lies on.
  virtual DriveSet SetDrive(PathView text) = 0;
  // The current drive as a folder that the directory list can open.
  virtual PathText DriveText() = 0;
  // The directory list: opens a folder; on failure it stays as it was and the status
  // carries the platform's description.
  virtual Status SetFolder(PathView path) = 0;
  // The folder the directory list has open (not one merely highlighted), in full.
  virtual PathText CurrentFolder() = 0;

  // A modal message box with an OK button only and no icon. Texts are UTF-8.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  virtual void Close() = 0;
};

class PickerLogic {
 public:
  PickerLogic(SharedVariables& shared, Screen& screen, PickerView& view, PathStyle style);

  // Before the window is shown: beside the pointer, topmost.
  void Load();
  // On every change of size, the first included.
  void Resize();
  // Once per opening, after the first layout: the drive, then the folder of PickedPath.
  void Activate();
  // The user chose a drive (or a drive set by Activate was reported as a change).
  void DriveChange();
  // Confirm: PickedPath = the directory list's folder, then close.
  void CmdSetClick();

 private:
  SharedVariables& shared_;
  Screen& screen_;
  PickerView& view_;
  PathStyle style_;
};

// The text the drive step is given: the first three characters of a Windows path
// (letter, colon, separator; the whole text when shorter); elsewhere the whole path,
// whose volume the drive list picks.
PathText DriveTextOf(PathView picked, PathStyle style);

// Of the volumes' root folders, the one that holds `path`: on Windows the drive of the
// same letter, letter case ignored; elsewhere the deepest root that the absolute path
// lies in. -1 when none.
int VolumeHolding(const std::vector<PathText>& roots, PathView path, PathStyle style);

// A folder text as a directory list shows it: doubled separators as one, no trailing
// separator except the root's own ("/", "C:\", "\\srv\share\").
PathText CleanFolderText(PathView path, PathStyle style);

// The folders from the root down to `folder` (a clean, absolute text), each as the name
// a directory list shows and its full path: "/home/u" gives ("/", "/"), ("home",
// "/home"), ("u", "/home/u").
std::vector<std::pair<PathText, PathText>> FolderAncestors(PathView folder, PathStyle style);

}  // namespace delver::ui
