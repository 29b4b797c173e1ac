#include "diagnostics.h"
#include "host_state.h"

#include <cstdio>

namespace lumora {

std::string_view cut_chars(std::string_view text, size_t max_chars) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return text.substr(0, i);
}

std::string diagnostic_line(std::string_view event) {
  std::string line = "LM-DIAG ";
  line += cut_chars(event, 1500);
  line += '\n';
  return line;
}

Reply cmd_exit_application(HostState& state, const Args&) {
  state.exit_requested = true;
  return Reply::nothing();
}

Reply cmd_diagnostic_event(HostState&, const Args& args) {
  std::string line = diagnostic_line(args["event"].get_ref<const std::string&>());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return Reply::nothing();
}

Reply cmd_graphics_mode(HostState&, const Args&) { return Reply::value("standard"); }

}  // namespace lumora
