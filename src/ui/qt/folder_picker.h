// The folder picker in Qt Widgets: a thin view over PickerLogic, with a drive list of
// the machine's volumes and a classic directory list.
#pragma once

#include <QDialog>
#include <QListWidget>

#include <functional>
#include <optional>
#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/picker_logic.h"
#include "ui/qt/qt_support.h"

class QComboBox;
class QPushButton;

namespace delver::qt {

// The current folder's ancestors from the root down, then its subfolders. A double
// click opens a folder and a single click only highlights it; Enter is handed to
// `enter_row`.
class DirectoryList final : public QListWidget {
 public:
  // `indent`: pixels per level of the tree.
  DirectoryList(QWidget* parent, int indent, std::function<void(int row)> open_row,
                std::function<void(int row)> enter_row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::function<void(int row)> open_row_;
  std::function<void(int row)> enter_row_;
};

class FolderPicker final : public QDialog, public ui::PickerView {
 public:
  FolderPicker(QWidget* owner, SharedVariables& shared, FileSystem& fs, ui::Screen& screen);

  // Places the picker, shows it modally and returns when it has closed; the chosen
  // folder is then in PickedPath. Esc closes it as its close box does.
  void Open();

  // The folder the directory list has open, and the chosen drive's folder.
  PathText CurrentFolder() const { return logic_.CurrentFolder(); }
  PathText DriveText() const { return logic_.DriveText(); }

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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Px(double twips) const;
  int Py(double twips) const;
  // The outer frame's width and height in pixels: the window manager's once the
  // window is on the screen, before that the frame of the design.
  QSize Frame() const;
  // Lays the window out again and keeps it whole on the screen at the place it was
  // given, when the frame has changed (the window manager has framed it).
  void FollowFrame();
  // Gives the window its place again once it is on the screen, until a window manager's
  // frame has been seen.
  void SettlePlace();

  ui::Screen& screen_;
  ui::PickerLogic logic_;
  QComboBox* drives_ = nullptr;
  DirectoryList* dirs_ = nullptr;
  QPushButton* set_ = nullptr;
  bool setting_drive_ = false;
  bool activated_ = false;
  bool watching_exposure_ = false;
  QSize frame_;
  FramedPlace place_;
};

}  // namespace delver::qt
