#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <iterator>

#include "ui/win32/folder_picker.h"
#include "ui/win32/progress_window.h"
#include "ui/win32/resource.h"

namespace delver::win32 {

const std::wstring kMainCaption = FromUtf8(ui::kMainWindow.caption);

namespace {

// A resizable frame with a close box, and neither a minimize nor a maximize button.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
// Shown in the taskbar like any main window, and a target for files dropped from
// Explorer.
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT;

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// The identifier of each row of the shared table, and what the row's control needs
// beyond its kind.
struct ControlExtra {
  int id;
  DWORD style;
};
constexpr ControlExtra kExtras[] = {
    {kCmdSaki, 0},
    {kTxtSakiPath, ES_READONLY},
    {kCmdSan, 0},
    // The marking stays in sight while a make button is pressed.
    {kTxtPath, ES_NOHIDESEL},
    {kCmdMake0, BS_DEFPUSHBUTTON},
    {kCmdMake0 + 1, 0},
    {kCmdMake0 + 2, 0},
    {kCmdCancel, 0},
    {kCmdHelp, 0},
};
static_assert(std::size(kExtras) == std::size(ui::kMainControls));

// A task from another thread, run on the window's thread; its lParam is the task.
constexpr UINT kPostedTask = WM_APP + 1;

std::vector<int> RowIds() {
  std::vector<int> ids;
  for (const ControlExtra& extra : kExtras) ids.push_back(extra.id);
  return ids;
}

}  // namespace

MainWindow::MainWindow(SharedVariables& shared, FileSystem& fs, ui::Screen& screen,
                       PathText program_folder, PathText start_folder)
    : shared_(shared),
      fs_(fs),
      screen_(screen),
      logic_(shared, fs, screen, *this, std::move(program_folder), std::move(start_folder)),
      layout_(ui::kMainWindow, RowIds(), IDI_DELVER) {}

MainWindow::~MainWindow() {
  // The work's thread posts to this window: it has to end first.
  if (worker_.joinable()) {
    logic_.CmdStopClick();
    worker_.join();
  }
  progress_.reset();
  if (hwnd() != nullptr) DestroyWindow(hwnd());
}

HWND MainWindow::ProgressHwnd() const { return progress_ ? progress_->hwnd() : nullptr; }

bool MainWindow::Create() { return CreateModeless(nullptr, kStyle, kExStyle); }

void MainWindow::Show(int how) {
  if (hwnd() == nullptr) return;
  // The tooltip is made once the window is topmost: a topmost popup owned by a window
  // keeps Wine from making that window topmost.
  if (tooltip_ == nullptr) AddHelpTip();
  ShowWindow(hwnd(), how);
}

void MainWindow::AddHelpTip() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr, instance,
                             nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(Item(kCmdHelp));
  static PathText tip = FromUtf8(ui::Place(ui::MainControl::kCmdHelp).tooltip);
  tool.lpszText = tip.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

int MainWindow::Px(double twips) const { return ui::TwipsToPixels(twips, TwipsPerPixel(dpi_)); }

void MainWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (size_t row = 0; row < std::size(kExtras); ++row) {
    const ui::ControlPlace& place = ui::kMainControls[row];
    const bool box = place.kind == ui::ControlKind::kTextBox;
    const int id = kExtras[row].id;
    // The path boxes take files dropped onto them themselves.
    HWND control = CreateWindowExW(
        box ? WS_EX_CLIENTEDGE | WS_EX_ACCEPTFILES : 0, box ? L"EDIT" : L"BUTTON",
        FromUtf8(place.caption).c_str(), (box ? kBox : kButton) | kExtras[row].style, 0, 0, 0, 0,
        hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (box) {
      AllowDropsFromExplorer(control);
      // No length limit beyond the system's: paths may be long.
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
      SetWindowSubclass(control, &MainWindow::BoxProc, static_cast<UINT_PTR>(id),
                        reinterpret_cast<DWORD_PTR>(this));
    }
  }
}

void MainWindow::LayOut() { layout_.Apply(hwnd(), dpi_); }

bool MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      dpi_ = WindowDpi(hwnd());
      SetWindowTextW(hwnd(), kMainCaption.c_str());
      CreateControls();
      LayOut();
      AllowDropsFromExplorer(hwnd());
      SendMessageW(hwnd(), DM_SETDEFID, kCmdMake0, 0);
      ready_ = true;
      // The first size brings the first pass of the size rule.
      const SIZE outer = OuterSizeFor(layout_.ClientSize(dpi_), kStyle, kExStyle, dpi_);
      SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      SetFocus(Item(kCmdSaki));
      return false;  // the focus is set
    }
    case WM_COMMAND:
      DoCommand(LOWORD(wparam), HIWORD(wparam));
      return true;
    case WM_SIZE:
      if (ready_) logic_.Resize();
      return true;
    case WM_GETMINMAXINFO: {
      if (held_.cx <= 0) return false;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {held_.cx, held_.cy};
      info->ptMaxTrackSize.y = held_.cy;
      return true;
    }
    case WM_DROPFILES:
      logic_.Drop(ui::DropTarget::kWindow, DroppedNames(reinterpret_cast<HDROP>(wparam)));
      return true;
    case WM_CLOSE:
      // The close box does what the cancel button does.
      logic_.CmdCancelClick();
      return true;
    case WM_SETCURSOR:
      if (!waiting_) return false;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      SetResult(TRUE);
      return true;
    case WM_DPICHANGED: {
      // Moved to a monitor of another density: the same twips in its pixels.
      const double least = held_twips_.cx, height = held_twips_.cy;
      dpi_ = HIWORD(wparam);
      LayOut();
      if (least > 0) HoldSize(least, height);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      logic_.Resize();
      return true;
    }
    case kPostedTask: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return true;
    }
    case WM_NCDESTROY: {
      // Tasks still queued for this window will not run; they are freed.
      MSG left;
      while (PeekMessageW(&left, hwnd(), kPostedTask, kPostedTask, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(left.lParam);
      }
      closed_ = true;
      if (quit_on_close_) PostQuitMessage(0);
      return false;
    }
    default:
      return false;
  }
}

void MainWindow::DoCommand(int id, int code) {
  if (id == kTxtPath) {
    if (code == EN_CHANGE) logic_.SourceChanged();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kCmdSaki:
      logic_.CmdSakiClick();
      break;
    case kCmdSan:
      logic_.CmdSanClick();
      break;
    case kCmdMake0:
    case kCmdMake0 + 1:
    case kCmdMake0 + 2:
      logic_.CmdMakeClick(id - kCmdMake0);
      break;
    case kCmdCancel:
      logic_.CmdCancelClick();
      break;
    case kCmdHelp:
      logic_.CmdHelpClick();
      break;
    default:
      break;
  }
}

LRESULT CALLBACK MainWindow::BoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR self_data) {
  auto* self = reinterpret_cast<MainWindow*>(self_data);
  switch (message) {
    case WM_DROPFILES:
      self->logic_.Drop(
          id == kTxtPath ? ui::DropTarget::kSourceBox : ui::DropTarget::kDestinationBox,
          DroppedNames(reinterpret_cast<HDROP>(wparam)));
      return 0;
    case WM_GETDLGCODE:
      // The selection is the user's marking of the path: the dialog manager must not
      // replace it by the whole text when the box gets the focus by Tab.
      return DefSubclassProc(box, message, wparam, lparam) & ~DLGC_HASSETSEL;
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, &MainWindow::BoxProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wparam, lparam);
}

PathText MainWindow::DestinationText() { return WindowText(Item(kTxtSakiPath)); }
void MainWindow::SetDestinationText(PathView text) {
  SetWindowTextW(Item(kTxtSakiPath), PathText(text).c_str());
}
PathText MainWindow::SourceText() { return WindowText(Item(kTxtPath)); }

PathText MainWindow::SourceSelection() {
  DWORD start = 0, end = 0;
  SendMessageW(Item(kTxtPath), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  const PathText text = SourceText();
  if (start >= end || start >= text.size()) return {};
  return text.substr(start, end - start);
}

void MainWindow::SetSourceText(PathView text) {
  // The box reports the change (EN_CHANGE), which runs the enabling rule.
  SetWindowTextW(Item(kTxtPath), PathText(text).c_str());
}

void MainWindow::EnableMakeButton(int index, bool enabled) {
  if (index < 0 || index > 2) return;
  HWND button = Item(kCmdMake0 + index);
  // A disabled button would hold the focus with no way to use it: it goes back to
  // the source box, whose change disabled the button.
  if (!enabled && GetFocus() == button) {
    SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(kTxtPath)), TRUE);
  }
  EnableWindow(button, enabled ? TRUE : FALSE);
}

float MainWindow::OuterWidth() {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  return static_cast<float>(ui::PixelsToTwips(rect.right - rect.left, TwipsPerPixel(dpi_)));
}

float MainWindow::OuterHeight() {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  return static_cast<float>(ui::PixelsToTwips(rect.bottom - rect.top, TwipsPerPixel(dpi_)));
}

void MainWindow::SetOuterWidth(double twips) {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  SetWindowPos(hwnd(), nullptr, 0, 0, Px(twips), rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetOuterHeight(double twips) {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  SetWindowPos(hwnd(), nullptr, 0, 0, rect.right - rect.left, Px(twips),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ui::WindowState MainWindow::State() {
  if (IsIconic(hwnd())) return ui::WindowState::kMinimized;
  if (IsZoomed(hwnd())) return ui::WindowState::kMaximized;
  return ui::WindowState::kNormal;
}

namespace {

void SetControlWidth(HWND control, int width) {
  RECT rect{};
  GetWindowRect(control, &rect);
  SetWindowPos(control, nullptr, 0, 0, width, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void MainWindow::SetDestinationBoxWidth(double twips) {
  SetControlWidth(Item(kTxtSakiPath), Px(twips));
}
void MainWindow::SetSourceBoxWidth(double twips) { SetControlWidth(Item(kTxtPath), Px(twips)); }

void MainWindow::HoldSize(double least_width, double height) {
  held_twips_ = {least_width, height};
  held_ = {Px(least_width), Px(height)};
}

void MainWindow::ShowPicker() {
  FolderPicker picker(shared_, fs_, screen_);
  picker.Open(hwnd());
}

void MainWindow::ShowMessage(const std::string& text, const std::string& title) {
  ShowMessageBox(hwnd(), text, title);
}

void MainWindow::SetWaitCursor(bool on) {
  waiting_ = on;
  // The work that follows does not return to the message loop: the pointer changes now.
  SetCursor(LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

namespace {

// The system's own program of this name: in the system folder, else in the Windows
// folder; the empty text when neither holds it.
PathText SystemProgram(const wchar_t* name) {
  for (auto folder_of : {&GetSystemDirectoryW, &GetWindowsDirectoryW}) {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = folder_of(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) continue;
    PathText path = PathText(folder, n) + L"\\" + name;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return {};
}

}  // namespace

bool MainWindow::OpenHelp(PathView file) {
  // The editor is started by its full path: left to the system's search, a notepad.exe
  // in the program's folder or in the current folder (wherever the program was started
  // from) would run instead. The command line the editor sees stays the same.
  const PathText editor = SystemProgram(L"notepad.exe");
  if (editor.empty()) return false;
  PathText command = L"notepad.exe \"" + PathText(file) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(editor.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Not waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void MainWindow::Close() {
  if (hwnd() != nullptr) DestroyWindow(hwnd());
}

void MainWindow::MoveTo(std::int32_t left, std::int32_t top) {
  MoveWindowTo(hwnd(), screen_, left, top);
}

void MainWindow::MakeTopmost() { MakeWindowTopmost(hwnd()); }

void MainWindow::StartWork(std::function<void()> work) {
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread(std::move(work));
}

void MainWindow::PostToWindow(std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  if (hwnd() == nullptr ||
      !PostMessageW(hwnd(), kPostedTask, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

void MainWindow::EnableControls(bool enabled) {
  for (const ControlExtra& extra : kExtras) EnableWindow(Item(extra.id), enabled ? TRUE : FALSE);
}

void MainWindow::ShowProgress() {
  // The window stays painted and can be moved, and its close box still asks; its
  // controls take no input meanwhile.
  EnableControls(false);
  progress_ = std::make_unique<ProgressWindow>([this] { logic_.CmdStopClick(); });
  if (!progress_->Open(hwnd())) progress_.reset();
}

void MainWindow::SetProgress(const std::string& counts, const std::string& current, bool can_stop) {
  if (progress_) progress_->Set(counts, current, can_stop);
}

void MainWindow::HideProgress() {
  progress_.reset();
  EnableControls(true);
}

int RunMessageLoop(MainWindow& window) {
  MSG message;
  while (!window.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    HWND progress = window.ProgressHwnd();
    if (progress != nullptr && IsDialogMessageW(progress, &message)) continue;
    if (window.hwnd() != nullptr && IsDialogMessageW(window.hwnd(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace delver::win32
