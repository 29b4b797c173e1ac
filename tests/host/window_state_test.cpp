// The window-state file: its exact text, what makes it invalid, and the size
// that start-up applies.
#include <gtest/gtest.h>

#include <limits>

#include "test_util.h"
#include "window_state.h"

namespace lumora {
namespace {

// The comparison is byte for byte, so a change to the two-space indent, the key order or the
// missing final newline fails here.
TEST(WindowState, WritesPrettyTextInKeyOrder) {
  EXPECT_EQ(serialize_window_state({1024, 700, -1200, 40}),
            "{\n  \"width\": 1024,\n  \"height\": 700,\n  \"x\": -1200,\n  \"y\": 40\n}");
}

TEST(WindowState, ParsesOnlyCompleteRecords) {
  // Unknown keys are tolerated, but a missing or repeated key voids the whole record. The two
  // large numbers sit one past the 32-bit ranges: 4294967296 would wrap to width 0 and 2147483648
  // to a negative x if they were narrowed without a check.
  const std::pair<const char*, std::optional<WindowState>> cases[] = {
      {R"({"width":1024,"height":700,"x":-1200,"y":40})", WindowState{1024, 700, -1200, 40}},
      {R"({"width":900,"height":600,"x":0,"y":0,"extra":true})", WindowState{900, 600, 0, 0}},
      {R"({"width":900,"height":600})", std::nullopt},
      {R"({"width":900,"height":600,"x":0,"y":0,"x":1})", std::nullopt},
      {R"({"width":-1,"height":600,"x":0,"y":0})", std::nullopt},
      {R"({"width":900.5,"height":600,"x":0,"y":0})", std::nullopt},
      {R"({"width":4294967296,"height":600,"x":0,"y":0})", std::nullopt},
      {R"({"width":900,"height":600,"x":2147483648,"y":0})", std::nullopt},
      {R"([900,600,0,0])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_window_state(text), expected) << text;
}

// The lower bound is inclusive: 800 by 600 applies, while a width of 799 is refused however tall
// the window is.
TEST(WindowState, AppliesFrom800By600) {
  EXPECT_FALSE(applicable({799, 900, 0, 0}));
  EXPECT_FALSE(applicable({700, 900, 0, 0}));
  EXPECT_TRUE(applicable({800, 600, 0, 0}));
  EXPECT_TRUE(applicable({900, 600, 0, 0}));
}

TEST(WindowState, RefusesSizesAndPositionsNoScreenHas) {
  // The flag says whether the record may be stored. Both limits are inclusive, and offsets are
  // bounded on either side of zero. The int32_t minimum has no positive counterpart in that type,
  // so a check that negated it there would overflow.
  const std::pair<WindowState, bool> cases[] = {
      {{1024, 700, -1200, 40}, true},
      {{0, 0, 0, 0}, true},  // tiny sizes are kept, only not applied
      {{kMaxWindowSide, kMaxWindowSide, 0, 0}, true},
      {{kMaxWindowSide + 1, 700, 0, 0}, false},
      {{1024, kMaxWindowSide + 1, 0, 0}, false},
      {{100000, 100000, 0, 0}, false},
      {{4294967295u, 4294967295u, 0, 0}, false},
      {{1024, 700, kMaxWindowOffset, -kMaxWindowOffset}, true},
      {{1024, 700, kMaxWindowOffset + 1, 0}, false},
      {{1024, 700, 0, std::numeric_limits<int32_t>::min()}, false},
  };
  // An empty refusal text means the record is accepted.
  for (const auto& [record, stored] : cases)
    EXPECT_EQ(window_state_refusal(record).empty(), stored) << serialize_window_state(record);
  EXPECT_EQ(window_state_refusal({100000, 100000, 0, 0}), "Fenstergröße außerhalb des Bereichs: 100000 × 100000");
}

// A saved size replaces the configured one only if it is applicable. The menu bar is then added to
// the height, and the work area cuts each side last: 990 + 25 = 1015 becomes 1000, while the width
// stays 1500.
TEST(WindowState, StartSizeFitsTheWorkArea) {
  const WindowSize configured{1200, 800};
  const WindowSize screen{1600, 1000};
  struct Case {
    // Without a value, the configured size is the starting point.
    std::optional<WindowState> saved;
    int menu_bar;
    WindowSize work_area;
    WindowSize expected;
  };
  const Case cases[] = {
      {std::nullopt, 0, screen, {1200, 800}},
      {std::nullopt, 25, screen, {1200, 825}},
      {WindowState{1024, 700, -1200, 40}, 25, screen, {1024, 725}},
      {WindowState{799, 900, 0, 0}, 0, screen, {1200, 800}},  // below the applied minimum
      {WindowState{800, 600, 0, 0}, 0, screen, {800, 600}},
      {WindowState{100000, 100000, 0, 0}, 25, screen, {1600, 1000}},
      {WindowState{4294967295u, 4294967295u, 0, 0}, 0, screen, {1600, 1000}},
      {WindowState{1500, 990, 0, 0}, 25, screen, {1500, 1000}},  // the menu bar counts
      {std::nullopt, 0, {1024, 700}, {1024, 700}},                // a small screen cuts the default too
      {WindowState{100000, 100000, 0, 0}, 0, {0, 0}, {16384, 16384}},  // no monitor known
  };
  for (const auto& c : cases) {
    WindowSize got = start_window_size(c.saved, configured, c.menu_bar, c.work_area);
    EXPECT_EQ(got, c.expected) << (c.saved ? serialize_window_state(*c.saved) : "none") << " menu " << c.menu_bar
                               << " area " << c.work_area.width << "x" << c.work_area.height << " got " << got.width
                               << "x" << got.height;
  }
}

TEST(WindowState, SaveRecreatesTheFolderAndReadsBack) {
  test::TempDir dir;
  // Neither folder level is created by the test, so the write has to make both.
  const std::string file = window_state_file(dir / "gone/deeper");
  ASSERT_TRUE(write_window_state(file, {1024, 700, -1200, 40}));
  // The parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(read_window_state(file), (WindowState{1024, 700, -1200, 40}));
  // A missing file reads as no record, just as unparsable text does.
  EXPECT_EQ(read_window_state(dir / "missing.json"), std::nullopt);
}

}  // namespace
}  // namespace lumora
