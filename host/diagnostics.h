#pragma once
#include <string>
#include <string_view>

#include "command_table.h"

namespace lumora {

// The first `max_chars` Unicode scalar values of UTF-8 `text`.
std::string_view cut_chars(std::string_view text, size_t max_chars);

// The "LM-DIAG" line written for one diagnostic event, line feed included.
std::string diagnostic_line(std::string_view event);

Reply cmd_exit_application(HostState& state, const Args& args);
Reply cmd_diagnostic_event(HostState& state, const Args& args);
Reply cmd_graphics_mode(HostState& state, const Args& args);

}  // namespace lumora
