#pragma once
// The window's last size and position, kept in window_state.json in the
// configuration folder. The size is applied at start; the position is kept
// but the window is always centred.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"

namespace lumora {

struct WindowState {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowState&) const = default;
};

// Pretty-printed, keys in order, no final line end.
std::string serialize_window_state(const WindowState& s);
// Nothing for a missing, duplicated or out-of-range key; other keys are ignored.
std::optional<WindowState> parse_window_state(std::string_view text);

std::string window_state_file(const std::string& config_dir);
std::optional<WindowState> read_window_state(const std::string& file);
Result<void> write_window_state(const std::string& file, const WindowState& s);

// Sizes below 800 × 600 are kept in the file but not applied at start.
inline bool applicable(const WindowState& s) { return s.width >= 800 && s.height >= 600; }

Reply cmd_get_window_state(HostState& state, const Args& args);
Reply cmd_save_window_state(HostState& state, const Args& args);

}  // namespace lumora
