// The progress window of a long make command in Win32, owned by the main window: the
// counts, the folder the work is at, and a stop button. It holds no behaviour: its stop
// button, Esc and its close box all call `on_stop`. On the taskbar button the program
// shows that it works, where the system offers that.
#pragma once

#include <functional>
#include <string>

#include "ui/win32/win32_support.h"

struct ITaskbarList3;

namespace delver::win32 {

// The controls' identifiers; the stop button is the dialog manager's IDCANCEL, so that
// Esc presses it.
enum ProgressControl : int {
  kLblCounts = 200,
  kLblCurrent,
  kCmdStop = IDCANCEL,
};

extern const std::wstring kProgressCaption;

class ProgressWindow final : public Dialog {
 public:
  explicit ProgressWindow(std::function<void()> on_stop);
  ~ProgressWindow() override;

  // Shown under `owner` (or above it, where the screen has no room) and active; false
  // when the system would not make it.
  bool Open(HWND owner);
  void Set(const std::string& counts, const std::string& current, bool can_stop);

 private:
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  std::function<void()> on_stop_;
  TableLayout layout_;
  UINT dpi_ = 96;
  HWND owner_ = nullptr;
  ITaskbarList3* taskbar_ = nullptr;
};

}  // namespace delver::win32
