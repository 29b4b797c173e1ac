/*
 * Keeps the window's size and position in a small JSON file and works out the size to open with. A
 * save runs from the command's arguments through the range check to the file. A load treats an
 * unreadable file, broken JSON and an unusable key alike, as no record. Loading does not apply the
 * range check, so start_window_size limits a stored size itself.
 */
#include "window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "grants.h"

namespace lumora {

std::string serialize_window_state(const WindowState& s) {
  // All four values are integers, so nothing needs escaping and the text can be joined by hand.
  return "{\n  \"width\": " + std::to_string(s.width) + ",\n  \"height\": " + std::to_string(s.height) +
         ",\n  \"x\": " + std::to_string(s.x) + ",\n  \"y\": " + std::to_string(s.y) + "\n}";
}

std::optional<WindowState> parse_window_state(std::string_view text) {
  bool duplicate = false;
  std::set<std::string> keys;
  // The parser would accept a repeated key and keep a single value, so the callback watches the
  // keys as they arrive. Depth 1 means the outermost object: a "width" inside a nested object does
  // not count, but any key repeated at the top refuses the record, even one that is otherwise
  // ignored. Returning true keeps every parsed value.
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The final false turns exceptions off; broken text then gives a discarded value, tested next.
  nlohmann::json j = nlohmann::json::parse(text, watch, false);
  if (j.is_discarded() || duplicate || !j.is_object()) return {};
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each
  // branch compares in the stored type. 4294967295 passes, 4294967296 and -1 are refused, and
  // 800.0 is refused as a floating-point number.
  auto unsigned32 = [&](const char* k, uint32_t& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
      if (it->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) return false;
    } else if (it->get<int64_t>() < 0) {
      return false;
    }
    out = static_cast<uint32_t>(it->get<uint64_t>());
    return true;
  };
  auto signed32 = [&](const char* k, int32_t& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) return false;
    // The unsigned case is compared before any conversion to int64_t, where 18446744073709551615
    // would turn into -1 and pass. 2147483647 and -2147483648 are the outermost values accepted.
    if (it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                 : (it->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                    it->get<int64_t>() > std::numeric_limits<int32_t>::max()))
      return false;
    out = static_cast<int32_t>(it->get<int64_t>());
    return true;
  };
  WindowState s;
  // One bad key refuses the whole record, so a half-filled state is never returned.
  if (!unsigned32("width", s.width) || !unsigned32("height", s.height) || !signed32("x", s.x) ||
      !signed32("y", s.y))
    return {};
  return s;
}

std::string window_state_refusal(const WindowState& s) {
  // Both limits are inclusive: a side of 16384 passes, 16385 does not. The sides are unsigned and
  // need no lower bound, and small sizes are accepted here.
  if (s.width > kMaxWindowSide || s.height > kMaxWindowSide)
    return "Fenstergröße außerhalb des Bereichs: " + std::to_string(s.width) + " × " + std::to_string(s.height);
  if (s.x > kMaxWindowOffset || s.x < -kMaxWindowOffset || s.y > kMaxWindowOffset || s.y < -kMaxWindowOffset)
    return "Fensterposition außerhalb des Bereichs: " + std::to_string(s.x) + ", " + std::to_string(s.y);
  return {};
}

WindowSize start_window_size(const std::optional<WindowState>& saved, WindowSize configured, int menu_bar,
                             WindowSize work_area) {
  WindowSize size = configured;
  // A record written before sizes were checked may hold any size; the cut below keeps it on screen.
  if (saved && applicable(*saved))
    size = {static_cast<int>(std::min<uint32_t>(saved->width, kMaxWindowSide)),
            static_cast<int>(std::min<uint32_t>(saved->height, kMaxWindowSide))};
  // Added before the cut so that page and menu bar fit together: a stored 1800 × 1060 with a bar
  // of 30 becomes 1800 × 1090, and a work area of 1920 × 1080 cuts it to 1800 × 1080. Each side is
  // cut on its own.
  size.height += menu_bar;
  if (work_area.width > 0) size.width = std::min(size.width, work_area.width);
  if (work_area.height > 0) size.height = std::min(size.height, work_area.height);
  return size;
}

std::string window_state_file(const std::string& config_dir) { return config_dir + "/window_state.json"; }

std::optional<WindowState> read_window_state(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return parse_window_state(text);
}

Result<void> write_window_state(const std::string& file, const WindowState& s) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);  // a failure shows at open
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text = serialize_window_state(s);
  // write_all's error is kept in err, so close cannot overwrite it before the message is built.
  int err = write_all(fd, text.data(), text.size());
  ::close(fd);
  if (err) return fail(os_error_text(err));
  return {};
}

Reply cmd_get_window_state(HostState&, const Args&) {
  auto dir = config_dir();
  // An unknown configuration folder reads as no saved record here, while saving reports it as a
  // failure.
  if (!dir) return Reply::nothing();
  auto s = read_window_state(window_state_file(dir.value()));
  if (!s) return Reply::nothing();
  nlohmann::ordered_json j;
  j["width"] = s->width;
  j["height"] = s->height;
  j["x"] = s->x;
  j["y"] = s->y;
  return Reply::value(std::move(j));
}

Reply cmd_save_window_state(HostState&, const Args& args) {
  auto dir = config_dir();
  if (!dir) return Reply::failure(dir.failure());
  WindowState s{args["width"].get<uint32_t>(), args["height"].get<uint32_t>(), args["x"].get<int32_t>(),
                args["y"].get<int32_t>()};
  // Refused before the file is opened, so the record already stored stays as it was.
  if (std::string refusal = window_state_refusal(s); !refusal.empty()) return Reply::failure(refusal);
  auto r = write_window_state(window_state_file(dir.value()), s);
  if (!r) return Reply::failure(r.failure());
  return Reply::nothing();
}

}  // namespace lumora
