/*
 * Places a window beside the mouse pointer and rounds the twip arithmetic that both windows use to
 * lay themselves out. PlaceNearPointer reads the pointer through the Screen into the shared
 * cursor, applies the window's constants and two room tests, then hands the corner to MoveWhole.
 * MoveWhole asks the Screen for the available area at that place and pulls the window in through
 * MovedIn.
 */
#include "ui/placement.h"

#include <cmath>
#include <limits>

namespace delver::ui {

std::int32_t RoundToEven(double value) {
  // NaN fails every comparison below, so it is caught first.
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  if (value <= kLow) return std::numeric_limits<std::int32_t>::min();
  if (value >= kHigh) return std::numeric_limits<std::int32_t>::max();
  // floor does not depend on the rounding mode: 2.5 stays 2 because 2 is even, 3.5 becomes 4, and
  // -2.5 (floor -3, rest 0.5, fmod -1) becomes -2.
  double whole = std::floor(value);
  double rest = value - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<std::int32_t>(whole);
}

float TwipsPerPixelAt(double dots_per_inch) {
  // 96 dots per inch gives 15 twips per pixel, and 120 gives 12.
  return static_cast<float>(1440.0 / (dots_per_inch > 0.0 ? dots_per_inch : 96.0));
}

std::int32_t TwipsToPixels(double twips, float twips_per_pixel) {
  // The negated test also turns a NaN density into 0.
  if (!(twips_per_pixel > 0.0f)) return 0;
  // At 15 twips per pixel, 4500 twips are 300 pixels.
  return RoundToEven(twips / static_cast<double>(twips_per_pixel));
}

double PixelsToTwips(std::int32_t pixels, float twips_per_pixel) {
  return static_cast<double>(pixels) * static_cast<double>(twips_per_pixel);
}

void ReadCursor(SharedVariables& shared, Screen& screen) {
  CursorPoint point{0, 0};
  // A failed query is not told apart: whatever it left in the point is stored.
  (void)screen.QueryPointer(point);
  shared.Cursor = point;
}

std::int32_t CursorX(SharedVariables& shared, Screen& screen) {
  ReadCursor(shared, screen);
  return shared.Cursor.x;
}

std::int32_t CursorY(SharedVariables& shared, Screen& screen) {
  ReadCursor(shared, screen);
  return shared.Cursor.y;
}

void PlaceNearPointer(SharedVariables& shared, Screen& screen, PlacedWindow& window,
                      const PlacementConstants& c) {
  const double tx = screen.TwipsPerPixelX();
  const double px = CursorX(shared, screen);
  // With the pointer at 400 px and 15 twips per pixel, 6000 - 550 leaves 5450.
  std::int32_t left = RoundToEven(tx * px - c.horizontal_offset);
  if (left < 0) left = 0;
  const double screen_width = screen.WidthTwips();
  // On a screen 28800 twips wide, any left edge past 24565 is replaced by 28800 - 4785 = 24015.
  if (screen_width - left < c.room_right) left = RoundToEven(screen_width - c.right_fallback);

  const double ty = screen.TwipsPerPixelY();
  const double py = CursorY(shared, screen);
  // Both vertical offsets are subtracted before the single rounding.
  std::int32_t top = RoundToEven(ty * py - c.first_vertical_offset - c.second_vertical_offset);
  if (top < 0) top = 0;
  const double screen_height = screen.HeightTwips();
  if (screen_height - top < c.room_below) top = RoundToEven(screen_height - c.bottom_fallback);

  // The move happens before the window is made topmost.
  MoveWhole(screen, window, left, top);
  window.MakeTopmost();
}

void MoveWhole(Screen& screen, PlacedWindow& window, std::int32_t left, std::int32_t top) {
  // The room tests know neither the window's size nor the desktop's panels: the main
  // window's would leave its right part beyond the edge, and either window may land
  // under a panel.
  const double width = window.OuterWidth();
  const double height = window.OuterHeight();
  // The rectangle is the window at its intended place, so the area chosen is that of the monitor
  // it will land on.
  const TwipRect area = screen.AvailableArea(
      {static_cast<double>(left), static_cast<double>(top), left + width, top + height});
  window.MoveTo(MovedIn(left, width, area.left, area.right),
                MovedIn(top, height, area.top, area.bottom));
}

std::int32_t MovedIn(std::int32_t edge, double size, double area_start, double area_end) {
  // A window with edge 24015 and size 5000 ends at 29015, past an area end of 28800, so it becomes
  // 23800.
  if (!(edge + size > area_end)) return edge;
  const std::int32_t inside = RoundToEven(std::floor(area_end - size));
  const std::int32_t start = RoundToEven(std::ceil(area_start));
  // A window longer than the area starts at the area's near edge and overhangs the far one.
  return inside < start ? start : inside;
}

}  // namespace delver::ui
