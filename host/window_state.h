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

// No screen is wider or taller than this many logical pixels; a larger side is
// refused when stored: applied, it would make a window no one can see whole and
// whose page the web process cannot paint.
inline constexpr uint32_t kMaxWindowSide = 16384;
// Positions further out than this lie on no screen.
inline constexpr int32_t kMaxWindowOffset = 1 << 20;
// Empty for a record that may be stored, else the refusal text.
std::string window_state_refusal(const WindowState& s);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The window's size at start: the stored page size when it is applicable, else
// `configured`; either one with the menu bar's height on top, then cut down to
// `work_area`, the usable part of the monitor the window opens on, so that
// the whole window fits. A work area of 0 × 0 (unknown) cuts nothing.
WindowSize start_window_size(const std::optional<WindowState>& saved, WindowSize configured, int menu_bar,
                             WindowSize work_area);

Reply cmd_get_window_state(HostState& state, const Args& args);
Reply cmd_save_window_state(HostState& state, const Args& args);

}  // namespace lumora
