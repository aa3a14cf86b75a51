/*
 * Shows the progress of a make command in a small window built from an empty dialog template. On
 * WM_INITDIALOG its controls are made from kExtras and placed by a TableLayout over
 * ui::kProgressWindow. Open places the window against its owner, on the owner's monitor, gives the
 * stop button the focus and, where COM allows it, marks the owner's taskbar button busy. Set then
 * rewrites the labels and the button, and the destructor clears the taskbar mark and leaves COM.
 * Every way of stopping ends in the one on_stop callback.
 */
#include "ui/win32/progress_window.h"

#include <shobjidl.h>

#include <iterator>

#include "ui/win32/resource.h"

namespace delver::win32 {

const std::wstring kProgressCaption = FromUtf8(ui::kProgressWindow.caption);

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_TOPMOST;

// Each row gives the window class and style of the control at the same row of
// ui::kProgressControls; the caption and the place come from that table.
struct ControlExtra {
  int id;
  const wchar_t* window_class;
  DWORD style;
};
constexpr ControlExtra kExtras[] = {
    {kLblCounts, L"STATIC", SS_LEFT | SS_NOPREFIX},
    // A deep path keeps its beginning and its end.
    {kLblCurrent, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS},
    {kCmdStop, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON},
};
// The two tables are matched by position, so they must have the same count and the same order.
static_assert(std::size(kExtras) == std::size(ui::kProgressControls));

// The identifiers in row order, which TableLayout uses to find each row's control.
std::vector<int> RowIds() {
  std::vector<int> ids;
  for (const ControlExtra& extra : kExtras) ids.push_back(extra.id);
  return ids;
}

}  // namespace

ProgressWindow::ProgressWindow(std::function<void()> on_stop)
    : on_stop_(std::move(on_stop)), layout_(ui::kProgressWindow, RowIds(), IDI_DELVER) {}

ProgressWindow::~ProgressWindow() {
  // Only a taskbar object that was made and kept still holds COM open here, so this CoUninitialize
  // pairs with the CoInitializeEx in Open.
  if (taskbar_ != nullptr) {
    taskbar_->SetProgressState(owner_, TBPF_NOPROGRESS);
    taskbar_->Release();
    CoUninitialize();
  }
}

bool ProgressWindow::Open(HWND owner) {
  owner_ = owner;
  if (!CreateModeless(owner, kStyle, kExStyle)) return false;
  RECT main{};
  GetWindowRect(owner, &main);
  RECT mine{};
  GetWindowRect(hwnd(), &mine);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // The offsets are counted from the work area's top, so the placement works within the owner's
  // monitor; the result is then added back to that top.
  const int top = work.top + ui::ProgressWindowTop(main.top - work.top, main.bottom - work.top,
                                                   mine.bottom - mine.top, work.bottom - work.top);
  SetWindowPos(hwnd(), HWND_TOPMOST, main.left, top, 0, 0, SWP_NOSIZE);
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetFocus(GetDlgItem(hwnd(), kCmdStop));
  // How much is left is not known ahead of the walk: the button shows work going on.
  // Where the taskbar offers nothing of the kind, nothing is shown.
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    // On any failure the half-made object is released and COM is left at once, so taskbar_ stays
    // null and the destructor has nothing to undo.
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar_))) &&
        SUCCEEDED(taskbar_->HrInit())) {
      taskbar_->SetProgressState(owner, TBPF_INDETERMINATE);
    } else {
      if (taskbar_ != nullptr) taskbar_->Release();
      taskbar_ = nullptr;
      CoUninitialize();
    }
  }
  return true;
}

void ProgressWindow::Set(const std::string& counts, const std::string& current, bool can_stop) {
  if (hwnd() == nullptr) return;
  SetWindowTextW(GetDlgItem(hwnd(), kLblCounts), FromUtf8(counts).c_str());
  SetWindowTextW(GetDlgItem(hwnd(), kLblCurrent), FromUtf8(current).c_str());
  HWND stop = GetDlgItem(hwnd(), kCmdStop);
  // The focus leaves the button before it is disabled, so that it does not stay on a control that
  // can take no keys.
  if (!can_stop && GetFocus() == stop) SetFocus(hwnd());
  EnableWindow(stop, can_stop ? TRUE : FALSE);
  if (!can_stop && taskbar_ != nullptr) taskbar_->SetProgressState(owner_, TBPF_PAUSED);
}

bool ProgressWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      dpi_ = WindowDpi(hwnd());
      SetWindowTextW(hwnd(), kProgressCaption.c_str());
      HINSTANCE instance = GetModuleHandleW(nullptr);
      for (size_t row = 0; row < std::size(kExtras); ++row) {
        const ui::ControlPlace& place = ui::kProgressControls[row];
        CreateWindowExW(0, kExtras[row].window_class, FromUtf8(place.caption).c_str(),
                        WS_CHILD | WS_VISIBLE | kExtras[row].style, 0, 0, 0, 0, hwnd(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kExtras[row].id)), instance,
                        nullptr);
      }
      layout_.Apply(hwnd(), dpi_);
      const SIZE outer = OuterSizeFor(layout_.ClientSize(dpi_), kStyle, kExStyle, dpi_);
      SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      // False leaves the focus to Open, which gives it to the stop button.
      return false;
    }
    case WM_COMMAND:
      // The stop button, and Esc, which the dialog manager turns into it.
      if (LOWORD(wparam) == kCmdStop && HIWORD(wparam) == BN_CLICKED) on_stop_();
      return true;
    case WM_CLOSE:
      on_stop_();
      return true;
    case WM_DPICHANGED: {
      // The new dots per inch come from the message itself. The window keeps its corner and takes
      // the table's size again, not the rectangle the message suggests.
      dpi_ = HIWORD(wparam);
      layout_.Apply(hwnd(), dpi_);
      const SIZE outer = OuterSizeFor(layout_.ClientSize(dpi_), kStyle, kExStyle, dpi_);
      SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace delver::win32
