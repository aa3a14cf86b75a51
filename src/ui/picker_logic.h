// The folder picker's behaviour, independent of any toolkit: its placement, its layout
// on every resize, the drive list's drives and the directory list's rows (the open
// folder's ancestors, then its subfolders in natural order), the start in the folder the
// program runs in, the start drive and folder when it is activated, the drive change
// with its message, and the confirm action that hands the chosen folder back through
// PickedPath. A view only draws what it is given and reports the user's choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/layout.h"
#include "ui/placement.h"

namespace delver::ui {

// The layout's offsets from the outer frame's size, in twips.
inline constexpr std::int32_t kConfirmLeftOffset = 780;
inline constexpr std::int32_t kDriveListWidthOffset = 825;
inline constexpr std::int32_t kDirListWidthOffset = 105;
inline constexpr std::int32_t kDirListHeightOffset = 800;

// One entry of the drive list.
struct Drive {
  PathText root;     // the folder the directory list opens for it: "C:\", "/media/usb"
  PathText caption;  // as the list shows it
};

// One row of the directory list.
struct FolderRow {
  PathText name;  // as the list shows it
  PathText path;  // the folder it opens, in full
  int depth;      // its indent, in levels
  bool open;      // the open folder or one of its ancestors, drawn as an open folder
};

class PickerView : public PlacedWindow {
 public:
  // The layout reads the outer frame's size (OuterWidth, OuterHeight: PlacedWindow).
  virtual void SetConfirmLeft(std::int32_t twips) = 0;
  virtual void SetDriveListWidth(std::int32_t twips) = 0;
  virtual void SetDirListWidth(std::int32_t twips) = 0;
  virtual void SetDirListHeight(std::int32_t twips) = 0;

  // The platform: the machine's drives (volumes) in the order the list shows them, the
  // folder the program runs in (empty when unknown), and a text made a full path
  // against it.
  virtual std::vector<Drive> Drives() = 0;
  virtual PathText WorkingFolder() = 0;
  virtual PathText FullPath(PathView path) = 0;

  // Fills the drive list.
  virtual void ShowDrives(const std::vector<Drive>& drives) = 0;
  // Shows the drive of this index as chosen (-1: none), without reporting it as the
  // user's choice.
  virtual void SelectDrive(int index) = 0;
  // Replaces the directory list's rows and highlights the row `current`.
  virtual void ShowRows(const std::vector<FolderRow>& rows, std::size_t current) = 0;

  // A modal message box with an OK button only and no icon. Texts are UTF-8.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  virtual void Close() = 0;
};

class PickerLogic {
 public:
  PickerLogic(SharedVariables& shared, FileSystem& fs, Screen& screen, PickerView& view);

  // Once the controls exist: fills the drive list, then shows the drive and the folder
  // the program runs in, where the lists stand until the activation moves them.
  void Start();
  // Before the window is shown: beside the pointer, topmost.
  void Load();
  // On every change of size, the first included.
  void Resize();
  // Once per opening, after the first layout: the drive, then the folder of PickedPath.
  void Activate();
  // The user chose the drive of this index in the drive list.
  void DriveChosen(int index);
  // The user opened a row of the directory list (a double click or Enter); a single
  // click only highlights it and is no business of the logic.
  void OpenRow(std::size_t row);
  // Enter in the directory list, which has the focus when the picker opens: opens the
  // highlighted row; on the folder already open it confirms, so that Enter at once
  // still hands back the folder the list shows.
  void EnterRow(std::size_t row);
  // Confirm: PickedPath = the directory list's folder, then close.
  void CmdSetClick();

  // The folder the directory list has open (not one merely highlighted), in full.
  const PathText& CurrentFolder() const { return folder_; }
  // The chosen drive's folder; empty when no drive is chosen.
  PathText DriveText() const;
  const std::vector<FolderRow>& rows() const { return rows_; }

 private:
  void DriveChange();
  std::vector<PathText> Roots() const;
  // Opens a folder in the directory list; on failure the list stays as it was and the
  // status carries the platform's description.
  Status OpenFolder(PathView path);

  SharedVariables& shared_;
  FileSystem& fs_;
  Screen& screen_;
  PickerView& view_;
  std::vector<Drive> drives_;
  int drive_ = -1;
  PathText folder_;
  std::vector<FolderRow> rows_;
};

// Whether the directory list leaves a subfolder out: under the POSIX style a name that
// begins with a dot, as the file managers there hide it; under the Windows style none,
// since a dot there is part of a name and hiding is an attribute of its own, which a
// listing does not carry.
bool IsHiddenFolderName(PathView name, PathStyle style);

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
