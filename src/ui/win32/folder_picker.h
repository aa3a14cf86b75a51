// FrmPath in Win32: a thin view over PickerLogic. A modal dialog with a classic drive
// list (every drive letter with its label) and directory list (the current folder's
// ancestors from the root down, then its subfolders).
#pragma once

#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/picker_logic.h"
#include "ui/win32/win32_support.h"

namespace delver::win32 {

enum PickerControl : int {
  kCmdSet = 200,
  kDirPath,
  kDrvPath,
};

extern const wchar_t kPickerCaption[];

class FolderPicker final : public Dialog, public ui::PickerView {
 public:
  FolderPicker(SharedVariables& shared, FileSystem& fs, ui::Screen& screen);
  ~FolderPicker() override;

  // Shows the picker modally, owned by `owner`, and returns when it has closed; the
  // chosen folder is then in PickedPath.
  void Open(HWND owner);

  // ui::PickerView
  float OuterWidth() override;
  float OuterHeight() override;
  void SetConfirmLeft(std::int32_t twips) override;
  void SetDriveListWidth(std::int32_t twips) override;
  void SetDirListWidth(std::int32_t twips) override;
  void SetDirListHeight(std::int32_t twips) override;
  ui::DriveSet SetDrive(PathView text) override;
  PathText DriveText() override;
  Status SetFolder(PathView path) override;
  PathText CurrentFolder() override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  void Close() override;
  void MoveTo(std::int32_t left, std::int32_t top) override;
  void MakeTopmost() override;

 private:
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void CreateControls();
  void LayOut();
  void FillDrives();
  void HoldDriveListHeight();
  void ShowFolder(const std::vector<Subfolder>& subfolders);
  void OpenRow(LRESULT row);
  void DrawRow(const DRAWITEMSTRUCT& item);
  // The directory list's own keys: Enter opens the highlighted folder.
  static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR self);
  int Px(double twips) const;
  int RowHeight() const;
  HWND Item(int id) const { return GetDlgItem(hwnd(), id); }

  FileSystem& fs_;
  ui::Screen& screen_;
  ui::PickerLogic logic_;
  UINT dpi_ = 96;
  HFONT default_font_ = nullptr;
  HFONT gothic_font_ = nullptr;
  std::vector<PathText> roots_;  // the drive list's drives, "C:\" and so on
  int drive_ = -1;
  PathText folder_;  // the folder the directory list has open
  struct Row {
    PathText path;
    int depth;
    bool open;  // the folder or one of its ancestors, drawn as an open folder
  };
  std::vector<Row> rows_;
  bool ready_ = false;
  bool activated_ = false;
};

}  // namespace delver::win32
