#pragma once
// The host command table: names, argument shapes and how each command runs.
// Arguments are checked against their declared types before a command runs,
// so commands read them without further checks. Every entry carries its
// runner, synchronous or asynchronous; one without cannot be declared, so
// there is no command the bridge would never answer.
#include <nlohmann/json.hpp>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "reply.h"

namespace lumora {

struct HostState;

enum class ArgType { Text, U64, U32, I32, Bool, BoolOrNull, TextList, SaveFilterList, Language };

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;  // may be left out; when given it must fit
};
inline constexpr bool kOptional = true;

using Args = nlohmann::json;

// Answers one command exactly once. A responder dropped unanswered (a
// dialog's callback that never came, a runner that forgot) answers a
// failure, so no page promise waits for ever.
class Responder {
 public:
  using Send = std::function<void(Reply)>;
  Responder(std::string command, Send send) : command_(std::move(command)), send_(std::move(send)) {}
  Responder(Responder&& o) noexcept : command_(std::move(o.command_)), send_(std::exchange(o.send_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void operator()(Reply reply);
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  Send send_;
};

using SyncRun = Reply (*)(HostState&, const Args&);
// Keeps or moves `respond` until its answer is there (a dialog's response).
using AsyncRun = void (*)(HostState&, const Args&, Responder respond);

// How a command runs. Built from a reference to the function, which cannot
// be null: an entry without its runner (or with a null pointer) does not compile.
class Runner {
 public:
  constexpr Runner(Reply (&run)(HostState&, const Args&)) : run_(&run) {}
  constexpr Runner(void (&run)(HostState&, const Args&, Responder)) : run_(&run) {}
  bool is_async() const { return std::holds_alternative<AsyncRun>(run_); }
  void operator()(HostState& state, const Args& args, Responder respond) const;

 private:
  std::variant<SyncRun, AsyncRun> run_;
};

struct Command {
  const char* name;
  std::span<const ArgSpec> args;
  Runner run;
};

std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// Empty when `args` fits `cmd`, otherwise the refusal text.
std::string check_args(const Command& cmd, const Args& args);

// "Interner Fehler in NAME: ..." for what a command threw.
std::string internal_error_text(std::string_view command, std::string_view what);

// Runs `work` on a thread of its own; its reply answers `respond` from there. A fault
// inside answers the command too: nothing may leave a detached thread.
void answer_on_thread(Responder respond, std::function<Reply()> work);

// Looks the command up, checks the arguments and runs it; `respond` is
// answered once: at once for a synchronous command, when its dialog closes
// for an asynchronous one. Nothing a command throws leaves this function.
void dispatch(HostState& state, std::string_view name, const Args& args, Responder respond);

// The same for a caller that needs the answer now (tests): a command that
// has not answered when its runner returns gives a failure text.
Reply dispatch(HostState& state, std::string_view name, const Args& args);

}  // namespace lumora
