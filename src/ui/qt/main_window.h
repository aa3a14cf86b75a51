// The main window in Qt Widgets: a thin view over MainWindowLogic.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/main_window_logic.h"
#include "ui/qt/qt_support.h"

class QPushButton;

namespace delver::qt {

// A path box: files dropped onto it go to the window logic, and it never inserts
// dropped text of its own.
class PathBox : public QLineEdit {
 public:
  PathBox(QWidget* parent, std::function<void(const std::vector<PathText>&)> on_drop);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::function<void(const std::vector<PathText>&)> on_drop_;
};

// The source box keeps its selection when the focus leaves it: the make command reads
// the selection after the click on its button, and QLineEdit would drop it.
class SourceBox final : public PathBox {
 public:
  using PathBox::PathBox;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

class ProgressWindow;

class MainWindow final : public QDialog, public ui::MainWindowView {
 public:
  MainWindow(SharedVariables& shared, FileSystem& fs, ui::Screen& screen, PathText program_folder,
             PathText start_folder = {});
  ~MainWindow() override;

  // Runs the window's Load: call once, before show().
  void Load() { logic_.Load(); }

  // ui::MainWindowView
  PathText DestinationText() override;
  void SetDestinationText(PathView text) override;
  PathText SourceText() override;
  PathText SourceSelection() override;
  void SetSourceText(PathView text) override;
  void EnableMakeButton(int index, bool enabled) override;
  float OuterWidth() override;
  float OuterHeight() override;
  void SetOuterWidth(double twips) override;
  void SetOuterHeight(double twips) override;
  ui::WindowState State() override;
  void SetDestinationBoxWidth(double twips) override;
  void SetSourceBoxWidth(double twips) override;
  void HoldSize(double least_width, double height) override;
  void ShowPicker() override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  void SetWaitCursor(bool on) override;
  bool OpenHelp(PathView file) override;
  void Close() override;
  void MoveTo(std::int32_t left, std::int32_t top) override;
  void MakeTopmost() override;
  void StartWork(std::function<void()> work) override;
  void PostToWindow(std::function<void()> task) override;
  void ShowProgress() override;
  void SetProgress(const std::string& counts, const std::string& current, bool can_stop) override;
  void HideProgress() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Esc and the close box both end up here: they do what the cancel button does.
  void reject() override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int Px(double twips) const;
  int Py(double twips) const;
  // The outer frame's width and height in pixels: the window manager's once the
  // window is on the screen, before that the frame of the design.
  QSize Frame() const;
  // Holds the size again, runs the size rule, and keeps the window whole on the screen
  // at the place it was given, when the frame has changed.
  void FollowFrame();
  // Gives the window its place again once it is on the screen, until a window manager's
  // frame has been seen.
  void SettlePlace();

  SharedVariables& shared_;
  FileSystem& fs_;
  ui::Screen& screen_;
  // The help viewer's watcher reaches the window through this while the window lives.
  struct HelpWatch {
    std::mutex mutex;
    MainWindow* window = nullptr;
  };
  std::shared_ptr<HelpWatch> help_watch_;
  ui::MainWindowLogic logic_;
  PathBox* saki_path_ = nullptr;
  SourceBox* path_ = nullptr;
  QPushButton* make_[3] = {};
  bool waiting_ = false;
  QSize frame_;  // the frame the client area was last sized for
  FramedPlace place_;
  bool watching_exposure_ = false;
  double hold_least_width_ = 0;
  double hold_height_ = 0;
  std::thread worker_;
  std::unique_ptr<ProgressWindow> progress_;
};

}  // namespace delver::qt
