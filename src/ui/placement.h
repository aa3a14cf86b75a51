// Placement of a window beside the mouse pointer, and the twip arithmetic that both
// windows lay themselves out with. Front ends supply the screen and the window; every
// number and every rounding is decided here.
#pragma once

#include <cstdint>

#include "startup/startup.h"

namespace delver::ui {

// Rounds to the nearest integer, halves to the even neighbour, whatever the current
// floating-point rounding mode. Values beyond the 32-bit range are held at its ends;
// a NaN gives 0.
std::int32_t RoundToEven(double value);

// Twips per pixel on a screen of `dots_per_inch` (1440 twips make an inch); that of the
// usual 96 dots per inch when the density is unknown (0 or less).
float TwipsPerPixelAt(double dots_per_inch);

// Twips to whole pixels and back, for a screen of `twips_per_pixel`.
std::int32_t TwipsToPixels(double twips, float twips_per_pixel);
double PixelsToTwips(std::int32_t pixels, float twips_per_pixel);

// One window's set of placement constants, in twips.
struct PlacementConstants {
  double horizontal_offset;  // subtracted from the pointer's x
  double room_right;         // least room from the window's left edge to the screen's right edge
  double right_fallback;     // subtracted from the screen width when there is less room
  double first_vertical_offset;   // subtracted from the pointer's y
  double second_vertical_offset;  // subtracted after the first
  double room_below;              // least room from the window's top edge to the screen's bottom
  double bottom_fallback;         // subtracted from the screen height when there is less room
};

inline constexpr PlacementConstants kMainWindowPlacement{550, 4235, 4785, 950, 100, 1665, 1665};
inline constexpr PlacementConstants kPickerPlacement{4500, 4280, 4830, 450, 150, 4215, 4215};

// A rectangle on the screen in twips; right and bottom lie just outside it.
struct TwipRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The pointer and the primary screen, as the platform reports them.
class Screen {
 public:
  virtual ~Screen() = default;
  // The pointer position in screen pixels. On failure `point` may be left as it was.
  virtual bool QueryPointer(CursorPoint& point) = 0;
  virtual float TwipsPerPixelX() = 0;
  virtual float TwipsPerPixelY() = 0;
  // The primary screen's size in twips (its size in pixels times twips per pixel).
  virtual float WidthTwips() = 0;
  virtual float HeightTwips() = 0;
  // The part of a screen that windows may take (without the desktop's panels and
  // docks), in twips: that of the monitor `window` lies on the most, or the nearest.
  virtual TwipRect AvailableArea(const TwipRect& window) = 0;
};

// What placement needs of a window.
class PlacedWindow {
 public:
  virtual ~PlacedWindow() = default;
  // The outer frame's size in twips.
  virtual float OuterWidth() = 0;
  virtual float OuterHeight() = 0;
  // Moves the outer frame's top-left corner, in twips; the size stays.
  virtual void MoveTo(std::int32_t left, std::int32_t top) = 0;
  // Keeps the window above every window that is not topmost, for as long as it exists.
  virtual void MakeTopmost() = 0;
};

// Reads the pointer into `shared.Cursor`: (0, 0) first, then whatever the query left.
void ReadCursor(SharedVariables& shared, Screen& screen);
// Each reads the pointer afresh, so x and y may come from two different positions.
std::int32_t CursorX(SharedVariables& shared, Screen& screen);
std::int32_t CursorY(SharedVariables& shared, Screen& screen);

// Moves `window` beside the pointer by its constants, then makes it topmost. The two
// room tests keep the window's corner near the edges; a window that would still reach
// past the available area's right or bottom edge is then moved in by as much as it
// would (never past the area's left or top edge), so that it is whole on the screen.
// A window that fits stays where the constants put it.
void PlaceNearPointer(SharedVariables& shared, Screen& screen, PlacedWindow& window,
                      const PlacementConstants& constants);

// Moves `window` so that its outer frame's top-left corner is at (left, top), or, where
// it would then reach past the available area's right or bottom edge, in from there by
// as much (never past the area's left or top edge). PlaceNearPointer ends with it; a
// front end whose window manager frames a window only once it is shown calls it again
// then, with the place the window was given, as the real frame may differ from the one
// assumed.
void MoveWhole(Screen& screen, PlacedWindow& window, std::int32_t left, std::int32_t top);

// The left (or top) edge of a window `size` long whose edge is at `edge`, moved in from
// the area's far edge `area_end` where it would reach past it, but never before the
// area's near edge `area_start`.
std::int32_t MovedIn(std::int32_t edge, double size, double area_start, double area_end);

// The top of the progress window's outer frame, in pixels: just under the main window's
// frame, so that the main window stays in sight, or just above it where the screen
// (whose bottom edge is `screen_bottom`) has no room below; never above the screen's top.
// Its left edge is the main window's.
constexpr std::int32_t ProgressWindowTop(std::int32_t main_top, std::int32_t main_bottom,
                                         std::int32_t height, std::int32_t screen_bottom) {
  if (main_bottom + height <= screen_bottom) return main_bottom;
  const std::int32_t above = main_top - height;
  return above < 0 ? 0 : above;
}

}  // namespace delver::ui
