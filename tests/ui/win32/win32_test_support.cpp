/*
 * Implements the helpers declared in the header. WhenWindow starts a thread timer per watch and
 * keeps it in a map keyed by the timer id. OnTick is dispatched by whatever message loop is
 * running on the thread, a modal dialog's included. It looks for the captioned window, runs the
 * act once, then closes what is left open. Key and Type post input and drain the queue through
 * Pump, so their effects have landed when they return; Click and Dismiss send messages directly.
 */
#include "win32_test_support.h"

#include <shellapi.h>
#include <shlobj.h>

#include <map>
#include <thread>

#include "ui/placement.h"
#include "ui/win32/win32_support.h"

namespace delver::win32::testing {
namespace {

// ticks_left starts at kTicks and drops only on ticks where the window is not yet found.
struct Pending {
  std::wstring caption;
  std::function<void(HWND)> act;
  int ticks_left;
};

// Keyed by the id SetTimer returns, since a timer without a window gets its id chosen by the
// system.
std::map<UINT_PTR, Pending>& PendingActs() {
  static std::map<UINT_PTR, Pending> pending;
  return pending;
}

constexpr UINT kTick = 20;  // milliseconds
// 5000 / 20 = 250 ticks, about five seconds.
constexpr int kTicks = 5000 / kTick;

struct Search {
  const std::wstring* caption;
  HWND found;
};

// Returning FALSE stops the enumeration at the first visible match.
BOOL CALLBACK FindVisible(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(hwnd) && Text(hwnd) == *search->caption) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR id, DWORD) {
  auto& pending = PendingActs();
  auto it = pending.find(id);
  // A tick for a watch that Forget removed only stops its timer.
  if (it == pending.end()) {
    KillTimer(nullptr, id);
    return;
  }
  Search search{&it->second.caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &FindVisible, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    // On the 251st miss ticks_left reaches -1 and the watch is dropped without running act.
    if (--it->second.ticks_left < 0) {
      KillTimer(nullptr, id);
      pending.erase(it);
    }
    return;
  }
  // The timer is killed and the entry erased before act runs, so a nested loop inside act cannot
  // fire this watch a second time.
  KillTimer(nullptr, id);
  std::function<void(HWND)> act = std::move(it->second.act);
  pending.erase(it);
  act(search.found);
  // IsWindow is checked first because act may have destroyed the window.
  if (IsWindow(search.found) && IsWindowVisible(search.found)) {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
}

}  // namespace

// Drains only what is queued now and returns on an empty queue; it never waits.
void Pump(HWND dialog) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessage removed the WM_QUIT, so it is posted again for the outer loop to see.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // IsDialogMessageW turns Tab, Enter and Esc into the dialog's navigation and commands, as a
    // real dialog loop does.
    if (dialog != nullptr && IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

UINT_PTR WhenWindow(const std::wstring& caption, std::function<void(HWND)> act) {
  const UINT_PTR id = SetTimer(nullptr, 0, kTick, &OnTick);
  PendingActs()[id] = Pending{caption, std::move(act), kTicks};
  return id;
}

void Forget(UINT_PTR watch) {
  if (PendingActs().erase(watch) > 0) KillTimer(nullptr, watch);
}

void Key(HWND dialog, UINT vk, bool shift) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // The old Shift state is restored after the pump, so a shifted key does not leak into later
  // ones.
  const BYTE before = keys[VK_SHIFT];
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  HWND focus = GetFocus();
  // lParam 1 is a repeat count of one; the key-up value also sets the previous-state and
  // transition bits.
  PostMessageW(focus, WM_KEYDOWN, vk, 1);
  PostMessageW(focus, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  Pump(dialog);
  keys[VK_SHIFT] = before;
  SetKeyboardState(keys);
}

void Type(HWND dialog, const std::wstring& text) {
  HWND focus = GetFocus();
  for (wchar_t c : text) PostMessageW(focus, WM_CHAR, c, 1);
  Pump(dialog);
}

// Messages are sent, not posted, so they are handled before return; the point is in client
// coordinates.
void Click(HWND window, POINT at, bool twice) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  SendMessageW(window, WM_LBUTTONUP, 0, where);
  if (twice) {
    SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
    SendMessageW(window, WM_LBUTTONUP, 0, where);
  }
}

void Drop(HWND target, const std::vector<std::wstring>& names) {
  // GHND zero-fills the block, so each name's terminator and the final empty name need no writing.
  size_t chars = 1;  // the empty name that ends the list
  for (const std::wstring& name : names) chars += name.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {4, 4};
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
  for (const std::wstring& name : names) {
    name.copy(out, name.size());
    out += name.size() + 1;
  }
  GlobalUnlock(block);
  // The receiver frees the block (DragFinish).
  SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

std::wstring Text(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // One extra character for the terminator, which WM_GETTEXT writes but does not count.
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

std::vector<HWND> Children(HWND parent, const wchar_t* window_class) {
  std::vector<HWND> found;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // Class names longer than 63 characters are cut and then fail to match.
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (lstrcmpiW(name, window_class) == 0) found.push_back(child);
  }
  return found;
}

std::wstring MessageText(HWND box) {
  std::wstring longest;
  // The longest Static child's text is taken as the message.
  for (HWND label : Children(box, L"Static")) {
    std::wstring text = Text(label);
    if (text.size() > longest.size()) longest = std::move(text);
  }
  return longest;
}

void Dismiss(HWND box) {
  const std::vector<HWND> buttons = Children(box, L"Button");
  if (!buttons.empty()) {
    // The click goes to the box as a WM_COMMAND from the first Button child.
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(buttons.front()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(buttons.front()));
  }
}

std::vector<std::wstring> ListRows(HWND list) {
  std::vector<std::wstring> rows;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring row(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(row.data()));
    row.resize(static_cast<size_t>(length > 0 ? length : 0));
    rows.push_back(std::move(row));
  }
  return rows;
}

int FindRow(HWND list, const std::wstring& text) {
  const std::vector<std::wstring> rows = ListRows(list);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == text) return static_cast<int>(i);
  }
  return -1;
}

HWND WaitForWindow(DWORD pid, const std::wstring& caption, std::chrono::milliseconds wait) {
  struct Find {
    DWORD pid;
    const std::wstring* caption;
    HWND found;
  } find{pid, &caption, nullptr};
  const auto until = std::chrono::steady_clock::now() + wait;
  // The search runs once before the deadline is checked, so even a zero wait looks once; it then
  // polls every 50 ms.
  for (;;) {
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* f = reinterpret_cast<Find*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(hwnd, &owner);
          wchar_t text[256] = {};
          // Captions longer than 255 characters are cut and cannot match.
          GetWindowTextW(hwnd, text, 256);
          if (owner == f->pid && IsWindowVisible(hwnd) && *f->caption == text) {
            f->found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    if (find.found != nullptr || std::chrono::steady_clock::now() > until) return find.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Px(HWND window, double twips) {
  return ui::TwipsToPixels(twips, TwipsPerPixel(WindowDpi(window)));
}

}  // namespace delver::win32::testing
