/*
 * Carries out the Win32 work that both windows share: twips to pixels at the system's or at a
 * window's dots per inch, the monitor's work area, frame sizes and fonts. Each of these uses a
 * per-monitor call of user32 when GetProcAddress finds it, and the system-wide call otherwise.
 * TableLayout makes the fonts and the places from a ui::WindowSpec and frees old fonts only after
 * every control has the new ones. Dialog binds a C++ object to a dialog made from an in-memory
 * template through GWLP_USERDATA. The binding is set on WM_INITDIALOG and cleared on WM_NCDESTROY,
 * and every message in between goes to HandleMessage.
 */
#include "ui/win32/win32_support.h"

#include <shellapi.h>

#include "ui/layout.h"

namespace delver::win32 {
namespace {

// Calls of Windows 10 (1607 and later), looked up at run time so that the program
// still starts on older systems, where it falls back to the system's dots per inch.
template <typename F>
F User32Function(const char* name) {
  // The lookup happens once for each function type. GetModuleHandleW only finds a module that is
  // already loaded; it neither loads nor counts it, so nothing is freed.
  static HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr
             ? nullptr
             : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// When the screen context gives no positive value, 96 is used.
UINT SystemDpi(bool horizontal) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, horizontal ? LOGPIXELSX : LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

bool Win32Screen::QueryPointer(CursorPoint& point) {
  // A failed query leaves the point as it was given.
  POINT p{point.x, point.y};
  const bool ok = GetCursorPos(&p) != FALSE;
  point = {p.x, p.y};
  return ok;
}

float Win32Screen::TwipsPerPixelX() { return TwipsPerPixel(SystemDpi(true)); }
float Win32Screen::TwipsPerPixelY() { return TwipsPerPixel(SystemDpi(false)); }
float Win32Screen::WidthTwips() {
  // The primary screen's width in pixels, turned into twips at the system's horizontal dots per
  // inch.
  return static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) * TwipsPerPixelX();
}
float Win32Screen::HeightTwips() {
  return static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) * TwipsPerPixelY();
}

ui::TwipRect Win32Screen::AvailableArea(const ui::TwipRect& window) {
  const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
  // The window's twips become pixels with the same factors that turn the work area back into twips
  // below, so both are counted alike.
  const RECT rect{ui::TwipsToPixels(window.left, tx), ui::TwipsToPixels(window.top, ty),
                  ui::TwipsToPixels(window.right, tx), ui::TwipsToPixels(window.bottom, ty)};
  // The monitor the window lies on the most, or the nearest; its work area leaves out
  // the taskbar and the docked bars.
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) {
    // Without a monitor the primary work area is used. When that also fails, the window's own
    // rectangle is returned as all the room there is.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0)) return window;
  }
  const RECT& work = info.rcWork;
  return {ui::PixelsToTwips(work.left, tx), ui::PixelsToTwips(work.top, ty),
          ui::PixelsToTwips(work.right, tx), ui::PixelsToTwips(work.bottom, ty)};
}

UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // GetDpiForWindow gives 0 for a handle it cannot use, and that case also falls back to the
  // system's horizontal value.
  static const auto get_dpi_for_window = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr && hwnd != nullptr) {
    const UINT dpi = get_dpi_for_window(hwnd);
    if (dpi != 0) return dpi;
  }
  return SystemDpi(true);
}

SIZE OuterSizeFor(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = User32Function<AdjustFn>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  // Where the per-DPI call is missing or fails, AdjustWindowRectEx counts the frame at the
  // system's dots per inch. FALSE in both calls says the window has no menu.
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HFONT CreateDefaultFont(UINT dpi) {
  using SpiForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto spi_for_dpi = User32Function<SpiForDpiFn>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // With the per-DPI call the height already comes at dpi. Without it, the height is scaled by dpi
  // over the system's value: -12 at 96 with a dpi of 144 becomes -18 through MulDiv.
  if (spi_for_dpi == nullptr ||
      !spi_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      // A stock font is returned when even the system's metrics fail.
      return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    // The system gives its metrics at its own dots per inch.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(SystemDpi(false)));
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

HFONT CreatePGothicFont(double points, UINT dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height. For example, 9 points at 96 dots per inch
  // gives 9 × 96 / 72 = 12, so -12.
  font.lfHeight = -ui::RoundToEven(points * static_cast<double>(dpi) / 72.0);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  // lstrcpynW copies at most LF_FACESIZE characters, terminator included, so a longer face name is
  // cut.
  lstrcpynW(font.lfFaceName, FromUtf8(ui::kGothicFace).c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

namespace {

HICON LoadIconAt(int id, int size) {
  // LR_SHARED leaves the icon to the system. Nothing here destroys it, and Apply may load it again
  // on each call.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

int Px(double twips, UINT dpi) { return ui::TwipsToPixels(twips, TwipsPerPixel(dpi)); }

}  // namespace

TableLayout::~TableLayout() {
  if (default_font_ != nullptr) DeleteObject(default_font_);
  if (gothic_font_ != nullptr) DeleteObject(gothic_font_);
}

void TableLayout::Apply(HWND window, UINT dpi) {
  // The new fonts are made and handed out before the old ones are deleted, so no control holds a
  // deleted font in between.
  HFONT old_default = default_font_, old_gothic = gothic_font_;
  default_font_ = CreateDefaultFont(dpi);
  gothic_font_ = CreatePGothicFont(design_.gothic_points, dpi);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(default_font_), FALSE);
  // The loop stops at the shorter of the two lists, so rows without an identifier, and identifiers
  // without a row, are passed over.
  for (size_t row = 0; row < design_.controls.size() && row < ids_.size(); ++row) {
    const ui::ControlPlace& place = design_.controls[row];
    HWND control = GetDlgItem(window, ids_[row]);
    // The window's own font is set without a redraw, but each control's font is set with one, so a
    // change of density repaints the controls.
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(place.gothic ? gothic_font_ : default_font_), TRUE);
    SetWindowPos(control, nullptr, Px(place.left, dpi), Px(place.top, dpi), Px(place.width, dpi),
                 Px(place.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The icon sizes come from the system metrics, not from dpi.
  SendMessageW(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadIconAt(icon_id_, GetSystemMetrics(SM_CXICON))));
  SendMessageW(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(LoadIconAt(icon_id_, GetSystemMetrics(SM_CXSMICON))));
  if (old_default != nullptr) DeleteObject(old_default);
  if (old_gothic != nullptr) DeleteObject(old_gothic);
}

SIZE TableLayout::ClientSize(UINT dpi) const {
  return {Px(design_.client_width, dpi), Px(design_.client_height, dpi)};
}

void ShowMessageBox(HWND owner, const std::string& text, const std::string& title) {
  MessageBoxW(owner, FromUtf8(text).c_str(), FromUtf8(title).c_str(), MB_OK);
}

void AllowDropsFromExplorer(HWND window) {
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  static const auto filter = User32Function<FilterFn>("ChangeWindowMessageFilterEx");
  if (filter == nullptr) return;
  // WM_COPYGLOBALDATA carries the dropped names across processes.
  constexpr UINT kCopyGlobalData = 0x0049;
  for (UINT message :
       {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), kCopyGlobalData}) {
    filter(window, message, 1 /* MSGFLT_ALLOW */, nullptr);
  }
}

std::vector<PathText> DroppedNames(HDROP drop) {
  std::vector<PathText> names;
  // The first call, made with no buffer, gives the number of names.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length leaves out the terminator, so the buffer takes one more character and is then cut
    // back to what was copied.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    PathText name(length + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
    name.resize(copied);
    names.push_back(std::move(name));
  }
  // The drop is freed here, so the caller must not use the handle again.
  DragFinish(drop);
  return names;
}

PathText WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  PathText text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  // A copy of 0 or less characters leaves an empty text.
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

Dialog::~Dialog() {
  if (hwnd_ != nullptr) {
    // Detached first: the derived window is gone, and no message may reach it.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Each DWORD of the template goes in as its low word and then its high word, the order in which
// Windows holds it in memory.
std::vector<WORD> Dialog::Template(DWORD style, DWORD ex_style) {
  // DLGTEMPLATE without controls, then no menu, the default class and an empty title.
  return {LOWORD(style),
          HIWORD(style),
          LOWORD(ex_style),
          HIWORD(ex_style),
          0,  // no controls: they are made on WM_INITDIALOG
          0,
          0,
          0,
          0,  // placed and sized in pixels later
          0,
          0,
          0};
}

bool Dialog::CreateModeless(HWND owner, DWORD style, DWORD ex_style) {
  const std::vector<WORD> words = Template(style, ex_style);
  // this travels in the lparam of WM_INITDIALOG, where Proc binds it to the window.
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                    &Dialog::Proc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR Dialog::RunModal(HWND owner, DWORD style, DWORD ex_style) {
  const std::vector<WORD> words = Template(style, ex_style);
  // Returns the value given to EndDialog, or -1 when the dialog could not be made.
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                 reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                 &Dialog::Proc, reinterpret_cast<LPARAM>(this));
}

// For messages whose answer the dialog procedure cannot return itself: the dialog manager reads
// DWLP_MSGRESULT when HandleMessage says true.
void Dialog::SetResult(LRESULT result) { SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result); }

INT_PTR CALLBACK Dialog::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lparam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, lparam);
  } else {
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Messages before WM_INITDIALOG find no window object yet.
  if (self == nullptr) return FALSE;
  // HandleMessage still sees WM_NCDESTROY before the binding is cleared.
  const bool handled = self->HandleMessage(message, wparam, lparam);
  // After WM_NCDESTROY the handle is dead. The binding and hwnd_ are cleared so that the
  // destructor does not destroy the window a second time, and no later message reaches the object.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return handled ? TRUE : FALSE;
}

void MoveWindowTo(HWND hwnd, ui::Screen& screen, std::int32_t left, std::int32_t top) {
  // The screen's own factors, taken from the system's dots per inch, turn the twips into pixels,
  // so the placement is counted the same way both ways.
  SetWindowPos(hwnd, nullptr, ui::TwipsToPixels(left, screen.TwipsPerPixelX()),
               ui::TwipsToPixels(top, screen.TwipsPerPixelY()), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MakeWindowTopmost(HWND hwnd) {
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace delver::win32
