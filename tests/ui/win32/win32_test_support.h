// Test support for the Win32 windows: acting on a modal window from inside its own
// message loop, keys and clicks as window messages, drops as the shell delivers them,
// and reading texts of windows of this process or another.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace delver::win32::testing {

// Runs the thread's pending messages through the dialog keys of `dialog`, as the
// program's message loop does.
void Pump(HWND dialog);

// Once a visible window of this thread with the caption `caption` exists, runs `act` on
// it from inside whatever modal loop is running. Whatever `act` leaves open is then
// closed, so that a failed check cannot hang the test; gives up after five seconds.
// Returns the watch, which Forget calls off where the window must not come at all.
UINT_PTR WhenWindow(const std::wstring& caption, std::function<void(HWND)> act);
void Forget(UINT_PTR watch);

// A key pressed and released on the window with the focus, through the dialog keys of
// `dialog`; with Shift held when `shift` is set.
void Key(HWND dialog, UINT vk, bool shift = false);
// Characters typed into the window with the focus.
void Type(HWND dialog, const std::wstring& text);
// A click (or a double click) of the left button at a point of a window's client area.
void Click(HWND window, POINT at, bool twice = false);

// Files dropped from Explorer onto `target`: a WM_DROPFILES with a DROPFILES block.
void Drop(HWND target, const std::vector<std::wstring>& names);

// A window's text, also of a control of another process.
std::wstring Text(HWND window);
// The message text of a message box.
std::wstring MessageText(HWND box);
// Presses the message box's only button.
void Dismiss(HWND box);
// The child windows of `parent` with this window class, in order.
std::vector<HWND> Children(HWND parent, const wchar_t* window_class);
// The rows of a list box, also of another process.
std::vector<std::wstring> ListRows(HWND list);
// The row of a list box with exactly this text; -1 when none.
int FindRow(HWND list, const std::wstring& text);

// The top-level window of process `pid` with this caption, visible, waited for up to
// `wait`; nullptr when none came.
HWND WaitForWindow(DWORD pid, const std::wstring& caption,
                   std::chrono::milliseconds wait = std::chrono::seconds(10));

// A position in pixels for a length in twips at the window's dots per inch.
int Px(HWND window, double twips);

}  // namespace delver::win32::testing
