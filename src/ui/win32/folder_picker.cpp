#include "ui/win32/folder_picker.h"

#include <commctrl.h>
#include <winnetwk.h>

#include <algorithm>

#include "ui/win32/resource.h"

namespace delver::win32 {

const std::wstring kPickerCaption = FromUtf8(ui::kPickerWindow.caption);

namespace {

// A sizable frame with close, minimize and maximize boxes; shown as soon as it is made,
// so that the activation, posted then, comes after the first layout.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                         WS_MAXIMIZEBOX | WS_CLIPCHILDREN | WS_VISIBLE;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

constexpr UINT kActivate = WM_APP + 1;

// The identifiers follow the rows of the shared table.
static_assert(kDrvPath - kCmdSet == static_cast<int>(ui::PickerControl::kDrvPath) &&
              kDirPath - kCmdSet == static_cast<int>(ui::PickerControl::kDirPath));
const ui::ControlPlace& PlaceOf(int id) {
  return ui::kPickerControls[static_cast<size_t>(id - kCmdSet)];
}

// "c: [LABEL]" as a classic drive list shows a drive; a network drive shows what it
// is connected to, without touching the network.
PathText DriveCaption(const PathText& root) {
  PathText caption;
  caption.push_back(static_cast<wchar_t>(towlower(root[0])));
  caption.push_back(L':');
  wchar_t label[MAX_PATH + 1] = {};
  if (GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) {
    DWORD length = MAX_PATH;
    const wchar_t local[] = {root[0], L':', L'\0'};
    if (WNetGetConnectionW(local, label, &length) != NO_ERROR) label[0] = L'\0';
  } else if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH, nullptr, nullptr, nullptr,
                                    nullptr, 0)) {
    label[0] = L'\0';
  }
  if (label[0] != L'\0') caption += L" [" + PathText(label) + L"]";
  return caption;
}

PathText FullPathOf(PathView path) {
  const PathText text(path);
  DWORD size = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return text;
  PathText full(size, L'\0');
  size = GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return text;
  full.resize(size);
  return full;
}

// A folder as a small drawing: a tab and a body, the body's front folded down when it
// is open.
void DrawFolder(HDC dc, int x, int y, int size, bool open) {
  const COLORREF edge = RGB(128, 96, 0), body = RGB(255, 224, 96), front = RGB(255, 240, 160);
  HPEN pen = CreatePen(PS_SOLID, 1, edge);
  HBRUSH fill = CreateSolidBrush(body);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, fill);
  const int unit = size / 8 > 0 ? size / 8 : 1;
  Rectangle(dc, x, y + unit, x + size * 3 / 8 + 1, y + 3 * unit);
  Rectangle(dc, x, y + 2 * unit, x + size, y + size - unit);
  if (open) {
    HBRUSH light = CreateSolidBrush(front);
    SelectObject(dc, light);
    const POINT flap[] = {{x + 2 * unit, y + 4 * unit},
                          {x + size, y + 4 * unit},
                          {x + size - 2 * unit, y + size - unit},
                          {x, y + size - unit}};
    Polygon(dc, flap, 4);
    SelectObject(dc, fill);
    DeleteObject(light);
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(fill);
  DeleteObject(pen);
}

}  // namespace

FolderPicker::FolderPicker(SharedVariables& shared, FileSystem& fs, ui::Screen& screen)
    : screen_(screen),
      logic_(shared, fs, screen, *this),
      layout_(ui::kPickerWindow, {kCmdSet, kDirPath, kDrvPath}, IDI_PICKER) {}

FolderPicker::~FolderPicker() {
  if (hwnd() != nullptr) DestroyWindow(hwnd());
}

void FolderPicker::Open(HWND owner) { RunModal(owner, kStyle, kExStyle); }

int FolderPicker::Px(double twips) const { return ui::TwipsToPixels(twips, TwipsPerPixel(dpi_)); }

// A row holds a folder drawing with room above and below; the system's fonts fit in it.
int FolderPicker::RowHeight() const { return Px(ui::kDirRowGlyph) + Px(ui::kDirRowPadding); }

void FolderPicker::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // In the order of their tab stops.
  for (int id = kCmdSet; id <= kDrvPath; ++id) {
    const ui::ControlPlace& place = PlaceOf(id);
    const wchar_t* window_class = L"BUTTON";
    DWORD ex = 0, style = BS_DEFPUSHBUTTON;
    if (place.kind == ui::ControlKind::kDirList) {
      window_class = L"LISTBOX";
      ex = WS_EX_CLIENTEDGE;
      style = LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    } else if (place.kind == ui::ControlKind::kDriveList) {
      window_class = L"COMBOBOX";
      style = CBS_DROPDOWNLIST | WS_VSCROLL;
    }
    HWND control =
        CreateWindowExW(ex, window_class, FromUtf8(place.caption).c_str(),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, hwnd(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (id == kDirPath) {
      SetWindowSubclass(control, &FolderPicker::ListProc, kDirPath,
                        reinterpret_cast<DWORD_PTR>(this));
    }
  }
}

void FolderPicker::LayOut() {
  layout_.Apply(hwnd(), dpi_);
  SendMessageW(Item(kDirPath), LB_SETITEMHEIGHT, 0, RowHeight());
  // The drive list is given the height of its open list; the closed box keeps its own.
  SetWindowPos(Item(kDrvPath), nullptr, 0, 0, Px(PlaceOf(kDrvPath).width),
               Px(ui::kDriveListOpenHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HoldDriveListHeight();
}

namespace {

// The height of a line in the font a control really got, which may be a stand-in for
// the face it asked for, with a taller line.
int LineHeightOf(HWND control) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  const bool ok = GetTextMetricsW(dc, &metrics) != FALSE;
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return ok ? static_cast<int>(metrics.tmHeight) : 0;
}

}  // namespace

// The closed drive list is as high as the table says where its font's line fits in it,
// and higher where it does not, so that no drive letter is cut. Its selection field is
// set until the box has that height: systems differ in what the field's height counts.
void FolderPicker::HoldDriveListHeight() {
  HWND drives = Item(kDrvPath);
  const LRESULT least_field = LineHeightOf(drives);
  LRESULT field = SendMessageW(drives, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  for (int attempt = 0; attempt < 3 && field > 0; ++attempt) {
    RECT closed{};
    GetWindowRect(drives, &closed);
    const LRESULT off = Px(PlaceOf(kDrvPath).height) - (closed.bottom - closed.top);
    if (off == 0 || field + off <= 0) break;
    const LRESULT next = field + off < least_field ? least_field : field + off;
    if (next == field) break;
    field = next;
    SendMessageW(drives, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

std::vector<ui::Drive> FolderPicker::Drives() {
  const DWORD size = GetLogicalDriveStringsW(0, nullptr);
  PathText all(size + 1, L'\0');
  const DWORD copied = GetLogicalDriveStringsW(size, all.data());
  all.resize(copied <= size ? copied : 0);
  std::vector<ui::Drive> drives;
  // A list of texts, each ended by a null character.
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find(L'\0', start);
    const PathText root = all.substr(start, end == PathText::npos ? PathText::npos : end - start);
    if (root.size() >= 2 && root[1] == L':') drives.push_back({root, DriveCaption(root)});
    if (end == PathText::npos) break;
    start = end + 1;
  }
  return drives;
}

PathText FolderPicker::WorkingFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  PathText here(size, L'\0');
  const DWORD copied = GetCurrentDirectoryW(size, here.data());
  here.resize(copied < size ? copied : 0);
  return here;
}

PathText FolderPicker::FullPath(PathView path) { return FullPathOf(path); }

void FolderPicker::ShowDrives(const std::vector<ui::Drive>& drives) {
  HWND list = Item(kDrvPath);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const ui::Drive& drive : drives) {
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.caption.c_str()));
  }
}

void FolderPicker::SelectDrive(int index) {
  // Set by the program: the list does not report it as the user's choice.
  SendMessageW(Item(kDrvPath), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool FolderPicker::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      dpi_ = WindowDpi(hwnd());
      SetWindowTextW(hwnd(), kPickerCaption.c_str());
      CreateControls();
      LayOut();
      SendMessageW(hwnd(), DM_SETDEFID, kCmdSet, 0);
      logic_.Start();
      const SIZE outer = OuterSizeFor(layout_.ClientSize(dpi_), kStyle, kExStyle, dpi_);
      SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      // Load: beside the pointer and topmost; then the first layout.
      logic_.Load();
      ready_ = true;
      logic_.Resize();
      // The arrow keys move in the folders at once; Enter there opens a folder, or
      // confirms the one open.
      SetFocus(Item(kDirPath));
      PostMessageW(hwnd(), kActivate, 0, 0);
      return false;  // the focus is set
    }
    case kActivate:
      if (!activated_) {
        activated_ = true;
        logic_.Activate();
      }
      return true;
    case WM_SIZE:
      if (ready_) logic_.Resize();
      return true;
    case WM_COMMAND: {
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == kCmdSet && code == BN_CLICKED) {
        logic_.CmdSetClick();
      } else if (id == kDrvPath && code == CBN_SELCHANGE) {
        const LRESULT chosen = SendMessageW(Item(kDrvPath), CB_GETCURSEL, 0, 0);
        if (chosen != CB_ERR) logic_.DriveChosen(static_cast<int>(chosen));
      } else if (id == kDirPath && code == LBN_DBLCLK) {
        OpenRow(SendMessageW(Item(kDirPath), LB_GETCURSEL, 0, 0));
      } else if (id == IDCANCEL) {
        // Esc: closed as by the close box, so the caller gets its start folder back.
        EndDialog(hwnd(), 0);
      }
      return true;
    }
    case WM_CLOSE:
      EndDialog(hwnd(), 0);
      return true;
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      measure->itemHeight = static_cast<UINT>(RowHeight());
      return true;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != kDirPath) return false;
      DrawRow(*item);
      return true;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      LayOut();
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      logic_.Resize();
      return true;
    }
    default:
      return false;
  }
}

void FolderPicker::DrawRow(const DRAWITEMSTRUCT& item) {
  const std::vector<ui::FolderRow>& rows = logic_.rows();
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= rows.size()) return;
  const ui::FolderRow& row = rows[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  FillRect(dc, &rect, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int glyph = Px(ui::kDirRowGlyph);
  const int x = rect.left + Px(ui::kDirRowPadding / 2.0) + row.depth * Px(ui::kDirRowIndent);
  DrawFolder(dc, x, rect.top + (rect.bottom - rect.top - glyph) / 2, glyph, row.open);
  const int length = static_cast<int>(SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0));
  PathText name(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(name.data()));
  name.resize(static_cast<size_t>(length > 0 ? length : 0));
  RECT text = rect;
  text.left = x + glyph + Px(ui::kDirRowPadding);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

LRESULT CALLBACK FolderPicker::ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR self_data) {
  auto* self = reinterpret_cast<FolderPicker*>(self_data);
  switch (message) {
    case WM_GETDLGCODE: {
      // Enter in the list is the list's (EnterRow), not the default button's.
      const auto* key = reinterpret_cast<const MSG*>(lparam);
      LRESULT code = DefSubclassProc(list, message, wparam, lparam);
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (row >= 0) self->logic_.EnterRow(static_cast<size_t>(row));
        return 0;
      }
      break;
    case WM_CHAR:
      if (wparam == L'\r') return 0;  // no beep for the Enter just handled
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, &FolderPicker::ListProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

void FolderPicker::OpenRow(LRESULT row) {
  if (row >= 0) logic_.OpenRow(static_cast<size_t>(row));
}

float FolderPicker::OuterWidth() {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  return static_cast<float>(ui::PixelsToTwips(rect.right - rect.left, TwipsPerPixel(dpi_)));
}

float FolderPicker::OuterHeight() {
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  return static_cast<float>(ui::PixelsToTwips(rect.bottom - rect.top, TwipsPerPixel(dpi_)));
}

namespace {

RECT ClientRectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void Resize(HWND control, int width, int height) {
  SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void FolderPicker::SetConfirmLeft(std::int32_t twips) {
  const RECT rect = ClientRectOf(Item(kCmdSet));
  SetWindowPos(Item(kCmdSet), nullptr, Px(twips), rect.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FolderPicker::SetDriveListWidth(std::int32_t twips) {
  // The height given is the open list's; the closed box keeps its own.
  Resize(Item(kDrvPath), Px(twips), Px(ui::kDriveListOpenHeight));
  // Wine measures the closed box anew on every change of size.
  HoldDriveListHeight();
}

void FolderPicker::SetDirListWidth(std::int32_t twips) {
  const RECT rect = ClientRectOf(Item(kDirPath));
  Resize(Item(kDirPath), Px(twips), rect.bottom - rect.top);
}

void FolderPicker::SetDirListHeight(std::int32_t twips) {
  const RECT rect = ClientRectOf(Item(kDirPath));
  Resize(Item(kDirPath), rect.right - rect.left, Px(twips));
}

void FolderPicker::ShowRows(const std::vector<ui::FolderRow>& rows, std::size_t current) {
  HWND list = Item(kDirPath);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const ui::FolderRow& row : rows) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.name.c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(current), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void FolderPicker::ShowMessage(const std::string& text, const std::string& title) {
  ShowMessageBox(hwnd(), text, title);
}

void FolderPicker::Close() { EndDialog(hwnd(), 1); }

void FolderPicker::MoveTo(std::int32_t left, std::int32_t top) {
  MoveWindowTo(hwnd(), screen_, left, top);
}

void FolderPicker::MakeTopmost() { MakeWindowTopmost(hwnd()); }

}  // namespace delver::win32
