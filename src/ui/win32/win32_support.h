// What both Win32 windows share: the screen as the window logic sees it, twips and the
// window's dots per inch, fonts, message boxes, dropped names, and a small base class
// for a window built as a dialog from an empty in-memory template, so that the system's
// dialog manager gives it Tab, Enter for the default button and Esc.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "paths/path_text.h"
#include "ui/layout.h"
#include "ui/placement.h"

namespace delver::win32 {

// The pointer (GetCursorPos) and the primary screen in physical pixels; twips per
// pixel from the system's dots per inch, which is the primary monitor's.
class Win32Screen final : public ui::Screen {
 public:
  bool QueryPointer(CursorPoint& point) override;
  float TwipsPerPixelX() override;
  float TwipsPerPixelY() override;
  float WidthTwips() override;
  float HeightTwips() override;
  ui::TwipRect AvailableArea(const ui::TwipRect& window) override;
};

// The dots per inch of the monitor a window is on (the system's before Windows 10).
UINT WindowDpi(HWND hwnd);
inline float TwipsPerPixel(UINT dpi) { return ui::TwipsPerPixelAt(dpi); }

// The outer frame's size for a client area of this size, at this many dots per inch.
SIZE OuterSizeFor(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

// The window's default font: the system's message font at `dpi`.
HFONT CreateDefaultFont(UINT dpi);
// The design's Gothic face (ui::kGothicFace) at `points`, normal weight, Shift-JIS
// character set, at `dpi`.
HFONT CreatePGothicFont(double points, UINT dpi);

// A window's controls made from its table in the shared window logic and placed at its
// dots per inch, with the two fonts the table asks for; laid out again on a change of
// density. `ids` gives each row's control identifier.
class TableLayout {
 public:
  TableLayout(const ui::WindowSpec& design, std::vector<int> ids, int icon_id)
      : design_(design), ids_(std::move(ids)), icon_id_(icon_id) {}
  TableLayout(const TableLayout&) = delete;
  TableLayout& operator=(const TableLayout&) = delete;
  ~TableLayout();

  // Gives `window` and each control its font, each control its place in pixels at `dpi`,
  // and the window its icons. The old fonts go only when no control uses them any more.
  void Apply(HWND window, UINT dpi);
  // The design's client area at `dpi`.
  SIZE ClientSize(UINT dpi) const;

 private:
  const ui::WindowSpec& design_;
  std::vector<int> ids_;
  int icon_id_;
  HFONT default_font_ = nullptr;
  HFONT gothic_font_ = nullptr;
};

// A modal message box with an OK button only and no icon. Texts are UTF-8.
void ShowMessageBox(HWND owner, const std::string& text, const std::string& title);

// Lets files dropped from Explorer reach `window` also when the program runs with more
// rights than Explorer (as administrator), where Windows would filter the messages.
void AllowDropsFromExplorer(HWND window);

// The dropped names, in order; frees the drop.
std::vector<PathText> DroppedNames(HDROP drop);

// The text of a window or control.
PathText WindowText(HWND hwnd);

// The placement's two steps for either window: its top-left corner in twips of the
// screen the placement counted in, then above all windows that are not topmost.
void MoveWindowTo(HWND hwnd, ui::Screen& screen, std::int32_t left, std::int32_t top);
void MakeWindowTopmost(HWND hwnd);

// A window made from an empty dialog template: the dialog manager handles the keys,
// the derived class creates its controls on WM_INITDIALOG and handles the rest.
class Dialog {
 public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  virtual ~Dialog();

  HWND hwnd() const { return hwnd_; }

 protected:
  // A modeless window; returns when it is created (hidden unless `style` says visible).
  bool CreateModeless(HWND owner, DWORD style, DWORD ex_style);
  // A modal window; returns when it has been ended by EndDialog.
  INT_PTR RunModal(HWND owner, DWORD style, DWORD ex_style);

  // A dialog procedure's answer: true when the message was handled; a result for the
  // sender goes through SetResult.
  virtual bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  void SetResult(LRESULT result);

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static std::vector<WORD> Template(DWORD style, DWORD ex_style);

  HWND hwnd_ = nullptr;
};

}  // namespace delver::win32
