// Test support: a screen whose pointer answers come from a list, and a window that
// records where it was placed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/placement.h"

namespace delver::ui::testing {

class FakeScreen : public Screen {
 public:
  // Each query takes the next point; the last one repeats.
  std::vector<CursorPoint> pointer{{100, 100}};
  bool query_fails = false;
  float twips_per_pixel_x = 15, twips_per_pixel_y = 15;
  float width_pixels = 1024, height_pixels = 768;
  // The area windows may take, in pixels; the whole screen when not given.
  std::optional<TwipRect> available_pixels;
  int queries = 0;

  bool QueryPointer(CursorPoint& point) override {
    size_t i = static_cast<size_t>(queries) < pointer.size() ? queries : pointer.size() - 1;
    ++queries;
    if (query_fails) return false;
    point = pointer[i];
    return true;
  }
  float TwipsPerPixelX() override { return twips_per_pixel_x; }
  float TwipsPerPixelY() override { return twips_per_pixel_y; }
  float WidthTwips() override { return width_pixels * twips_per_pixel_x; }
  float HeightTwips() override { return height_pixels * twips_per_pixel_y; }
  TwipRect AvailableArea(const TwipRect& /*window*/) override {
    const TwipRect p = available_pixels.value_or(TwipRect{0, 0, width_pixels, height_pixels});
    return {p.left * twips_per_pixel_x, p.top * twips_per_pixel_y, p.right * twips_per_pixel_x,
            p.bottom * twips_per_pixel_y};
  }
};

}  // namespace delver::ui::testing
