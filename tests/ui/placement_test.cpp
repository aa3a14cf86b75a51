#include "ui/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "fake_screen.h"

namespace delver::ui {
namespace {

using testing::FakeScreen;

class RecordingWindow : public PlacedWindow {
 public:
  std::vector<std::string> calls;
  std::int32_t left = -1, top = -1;
  float width = 0, height = 0;
  float OuterWidth() override { return width; }
  float OuterHeight() override { return height; }
  void MoveTo(std::int32_t l, std::int32_t t) override {
    left = l;
    top = t;
    calls.push_back("move");
  }
  void MakeTopmost() override { calls.push_back("topmost"); }
};

TEST(Placement, RoundsHalvesToTheEvenNeighbour) {
  const std::pair<double, std::int32_t> rows[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4999, 2},
      {2.5001, 3},
      {-7.0, -7},
      {1e12, std::numeric_limits<std::int32_t>::max()},
      {-1e12, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), 0},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(RoundToEven(in), want) << in;
}

// A window's placement constants and its outer size in twips.
struct PlacedKind {
  const PlacementConstants* constants;
  float width, height;
};

struct PlacementCase {
  const char* what;
  PlacedKind kind;
  std::vector<CursorPoint> pointer;
  float twips_per_pixel;
  float screen_width_pixels, screen_height_pixels;
  std::optional<TwipRect> available_pixels;  // the whole screen when not given
  std::int32_t left, top;
};

TEST(Placement, TwipsPerPixelFollowTheScreenDensity) {
  const std::pair<double, float> rows[] = {{96, 15},    {120, 12}, {144, 10},
                                           {192, 7.5f}, {0, 15},   {-1, 15}};
  for (const auto& [dpi, want] : rows) EXPECT_EQ(TwipsPerPixelAt(dpi), want) << dpi;
}

TEST(Placement, WindowsArePlacedBesideThePointerAndKeptWholeOnTheScreen) {
  const PlacedKind main{&kMainWindowPlacement, 6435, 1905};
  const PlacedKind picker{&kPickerPlacement, 4800, 3830};
  const std::nullopt_t whole = std::nullopt;
  // Mostly a 1024 x 768 screen: 15360 x 11520 twips at 15 twips per pixel.
  const PlacementCase rows[] = {
      {"main, plain", main, {{100, 100}}, 15, 1024, 768, whole, 950, 450},
      {"main, clamped at both edges", main, {{10, 10}}, 15, 1024, 768, whole, 0, 0},
      {"picker, plain", picker, {{320, 50}}, 15, 1024, 768, whole, 300, 150},
      {"picker, clamped left", picker, {{100, 100}}, 15, 1024, 768, whole, 0, 900},
      // 15000 - 550 leaves 910 twips to the right edge: the fallback 15360 - 4785 would
      // leave 1650 of the window beyond it, so it is moved in to 15360 - 6435.
      {"main, right fallback moved in", main, {{1000, 100}}, 15, 1024, 768, whole, 8925, 450},
      // 11400 - 1050 leaves 1170 twips below: the fallback 11520 - 1665, moved in by the
      // 240 twips the window would reach below the edge.
      {"main, bottom fallback moved in", main, {{100, 760}}, 15, 1024, 768, whole, 950, 9615},
      {"picker, bottom fallback", picker, {{320, 700}}, 15, 1024, 768, whole, 300, 7305},
      // The picker's room test bites only past the right edge: 11070 leaves 4290, less
      // than the window is wide.
      {"picker, near the right edge", picker, {{1038, 50}}, 15, 1024, 768, whole, 10560, 150},
      {"picker, right fallback", picker, {{1040, 50}}, 15, 1024, 768, whole, 10530, 150},
      // A 1280 x 800 screen, the pointer in its bottom right corner and near its middle.
      {"main, bottom right corner", main, {{1250, 780}}, 15, 1280, 800, whole, 12765, 10095},
      {"main, right of the middle", main, {{900, 500}}, 15, 1280, 800, whole, 12765, 6450},
      // A panel along the bottom (40 pixels) and one along the left (20 pixels).
      {"picker, above a panel",
       picker,
       {{320, 760}},
       15,
       1024,
       768,
       TwipRect{0, 0, 1024, 728},
       300,
       7090},
      {"main, fits beside a panel",
       main,
       {{100, 100}},
       15,
       1024,
       768,
       TwipRect{20, 0, 1024, 768},
       950,
       450},
      // A screen narrower than the window: its left edge on the area's, not beyond it.
      {"main, narrow screen", main, {{50, 100}}, 15, 200, 768, whole, 0, 450},
      {"main, narrow screen with a panel",
       main,
       {{50, 100}},
       15,
       200,
       768,
       TwipRect{20, 0, 200, 768},
       300,
       450},
      {"main, pointer left of and above the screen",
       main,
       {{-100, -50}},
       15,
       1024,
       768,
       whole,
       0,
       0},
      // x from the first reading, y from the second.
      {"main, pointer moving", main, {{100, 999}, {999, 100}}, 15, 1024, 768, whole, 950, 450},
      // 12.5 twips per pixel: 562.5 - 550 = 12.5 rounds to 12, 587.5 - 550 to 38.
      {"main, half twips, even", main, {{45, 85}}, 12.5f, 1024, 768, whole, 12, 12},
      {"main, half twips, odd", main, {{47, 87}}, 12.5f, 1024, 768, whole, 38, 38},
  };
  for (const PlacementCase& row : rows) {
    FakeScreen screen;
    screen.pointer = row.pointer;
    screen.twips_per_pixel_x = screen.twips_per_pixel_y = row.twips_per_pixel;
    screen.width_pixels = row.screen_width_pixels;
    screen.height_pixels = row.screen_height_pixels;
    screen.available_pixels = row.available_pixels;
    SharedVariables shared;
    RecordingWindow window;
    window.width = row.kind.width;
    window.height = row.kind.height;
    PlaceNearPointer(shared, screen, window, *row.kind.constants);
    EXPECT_EQ(window.left, row.left) << row.what;
    EXPECT_EQ(window.top, row.top) << row.what;
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move", "topmost"})) << row.what;
    EXPECT_EQ(screen.queries, 2) << row.what;
  }
}

TEST(Placement, AFailedPointerQueryCountsAsTheTopLeftCorner) {
  FakeScreen screen;
  screen.query_fails = true;
  SharedVariables shared;
  shared.Cursor = {500, 500};
  RecordingWindow window;
  PlaceNearPointer(shared, screen, window, kPickerPlacement);
  EXPECT_EQ(shared.Cursor.x, 0);
  EXPECT_EQ(shared.Cursor.y, 0);
  EXPECT_EQ(window.left, 0);
  EXPECT_EQ(window.top, 0);
}

TEST(Placement, CursorReadsAreStoredInTheSharedPoint) {
  FakeScreen screen;
  screen.pointer = {{7, 8}, {9, 10}};
  SharedVariables shared;
  EXPECT_EQ(CursorX(shared, screen), 7);
  EXPECT_EQ(CursorY(shared, screen), 10);
  EXPECT_EQ(shared.Cursor.x, 9);
  EXPECT_EQ(shared.Cursor.y, 10);
}

TEST(ProgressWindowTop, UnderTheMainWindowOrAboveItWhereThereIsNoRoom) {
  struct Row {
    std::int32_t main_top, main_bottom, height, screen_bottom, want;
  };
  const Row rows[] = {
      {100, 227, 120, 800, 227},  // room below
      {100, 227, 120, 347, 227},  // just room
      {600, 727, 120, 800, 480},  // none: above
      {50, 750, 120, 800, 0},     // room nowhere: at the top of the screen
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ProgressWindowTop(r.main_top, r.main_bottom, r.height, r.screen_bottom), r.want)
        << r.main_top << " " << r.main_bottom;
  }
}

}  // namespace
}  // namespace delver::ui
