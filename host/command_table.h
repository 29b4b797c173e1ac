#pragma once
// The host command table: names, argument shapes and dispatch. Arguments are
// checked against their declared types before a command runs, so commands
// read them without further checks.
#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "reply.h"

namespace lumora {

struct HostState;

enum class ArgType { Text, U64, U32, I32, BoolOrNull, TextList, SaveFilterList };

struct ArgSpec {
  const char* key;
  ArgType type;
};

using Args = nlohmann::json;
using CommandFn = Reply (*)(HostState&, const Args&);

struct Command {
  const char* name;
  std::span<const ArgSpec> args;
  CommandFn run;
  bool async = false;  // answered later by the shell (dialogs)
};

std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// Empty when `args` fits `cmd`, otherwise the refusal text.
std::string check_args(const Command& cmd, const Args& args);

// Looks the command up, checks the arguments and runs it.
Reply dispatch(HostState& state, std::string_view name, const Args& args);

}  // namespace lumora
