// FrmPath in Win32: a thin view over PickerLogic. A modal dialog with a classic drive
// list (every drive letter with its label) and directory list (the current folder's
// ancestors from the root down, then its subfolders).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/picker_logic.h"
#include "ui/win32/win32_support.h"

namespace delver::win32 {

// The identifiers of the picker's controls, in the order of their rows in the shared
// table.
enum PickerControl : int {
  kCmdSet = 200,
  kDirPath,
  kDrvPath,
};

extern const std::wstring kPickerCaption;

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
  std::vector<ui::Drive> Drives() override;
  PathText WorkingFolder() override;
  PathText FullPath(PathView path) override;
  void ShowDrives(const std::vector<ui::Drive>& drives) override;
  void SelectDrive(int index) override;
  void ShowRows(const std::vector<ui::FolderRow>& rows, std::size_t current) override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  void Close() override;
  void MoveTo(std::int32_t left, std::int32_t top) override;
  void MakeTopmost() override;

 private:
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void CreateControls();
  void LayOut();
  void HoldDriveListHeight();
  void OpenRow(LRESULT row);
  void DrawRow(const DRAWITEMSTRUCT& item);
  // The directory list's own keys: Enter opens the highlighted folder.
  static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR self);
  int Px(double twips) const;
  int RowHeight() const;
  HWND Item(int id) const { return GetDlgItem(hwnd(), id); }

  ui::Screen& screen_;
  ui::PickerLogic logic_;
  TableLayout layout_;
  UINT dpi_ = 96;
  bool ready_ = false;
  bool activated_ = false;
};

}  // namespace delver::win32
