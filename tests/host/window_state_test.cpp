// The window-state file: its exact text, what makes it invalid, and the size
// that start-up applies.
#include <gtest/gtest.h>

#include "test_util.h"
#include "window_state.h"

namespace lumora {
namespace {

TEST(WindowState, WritesPrettyTextInKeyOrder) {
  EXPECT_EQ(serialize_window_state({1024, 700, -1200, 40}),
            "{\n  \"width\": 1024,\n  \"height\": 700,\n  \"x\": -1200,\n  \"y\": 40\n}");
}

TEST(WindowState, ParsesOnlyCompleteRecords) {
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

TEST(WindowState, AppliesFrom800By600) {
  EXPECT_FALSE(applicable({799, 900, 0, 0}));
  EXPECT_FALSE(applicable({700, 900, 0, 0}));
  EXPECT_TRUE(applicable({800, 600, 0, 0}));
  EXPECT_TRUE(applicable({900, 600, 0, 0}));
}

TEST(WindowState, SaveRecreatesTheFolderAndReadsBack) {
  test::TempDir dir;
  const std::string file = window_state_file(dir / "gone/deeper");
  ASSERT_TRUE(write_window_state(file, {1024, 700, -1200, 40}));
  EXPECT_EQ(read_window_state(file), (WindowState{1024, 700, -1200, 40}));
  EXPECT_EQ(read_window_state(dir / "missing.json"), std::nullopt);
}

}  // namespace
}  // namespace lumora
