// FrmDelver in Win32: a thin view over MainWindowLogic. The window is a modeless dialog
// without a template of controls; its controls are made in the order of their tab
// stops and laid out in twips at the dots per inch of the monitor it is on.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/main_window_logic.h"
#include "ui/win32/win32_support.h"

namespace delver::win32 {

// The controls' identifiers; the cancel button is the dialog manager's IDCANCEL, so
// that Esc presses it.
enum MainControl : int {
  kCmdSaki = 100,
  kTxtSakiPath,
  kCmdSan,
  kTxtPath,
  kCmdMake0 = 110,  // and 111, 112: the control array CmdMake
  kCmdCancel = IDCANCEL,
  kCmdHelp = 120,
};

extern const std::wstring kMainCaption;

class ProgressWindow;

class MainWindow final : public Dialog, public ui::MainWindowView {
 public:
  MainWindow(SharedVariables& shared, FileSystem& fs, ui::Screen& screen, PathText program_folder,
             PathText start_folder = {});
  ~MainWindow() override;

  // Makes the window, hidden; false when the system would not.
  bool Create();
  // The window's Load: once, after Create and before Show.
  void Load() { logic_.Load(); }
  void Show(int how = SW_SHOWNORMAL);
  // Whether the window has closed (by a make command, the cancel button, Esc or its
  // close box).
  bool Closed() const { return closed_; }
  // Ends the thread's message loop when the window closes: the program's end.
  void QuitOnClose() { quit_on_close_ = true; }
  // The progress window while a make command's work goes on, else nullptr.
  HWND ProgressHwnd() const;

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

 private:
  void EnableControls(bool enabled);
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void CreateControls();
  void AddHelpTip();
  void LayOut();
  void DoCommand(int id, int code);
  // A path box's own messages: drops go to the window logic, and the dialog manager
  // does not select the whole text when the box gets the focus by Tab.
  static LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR self);
  int Px(double twips) const;
  HWND Item(int id) const { return GetDlgItem(hwnd(), id); }

  SharedVariables& shared_;
  FileSystem& fs_;
  ui::Screen& screen_;
  ui::MainWindowLogic logic_;
  TableLayout layout_;
  UINT dpi_ = 96;
  HWND tooltip_ = nullptr;
  HICON icon_ = nullptr;
  // The least outer width and the fixed outer height, in twips and in pixels.
  struct {
    double cx = 0, cy = 0;
  } held_twips_;
  SIZE held_ = {0, 0};
  bool ready_ = false;
  bool waiting_ = false;
  bool closed_ = false;
  bool quit_on_close_ = false;
  std::thread worker_;
  std::unique_ptr<ProgressWindow> progress_;
};

// The program's message loop, with the dialog keys of the main window; returns when
// the window has closed.
int RunMessageLoop(MainWindow& window);

}  // namespace delver::win32
