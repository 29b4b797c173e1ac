// Compiled (not linked) by CTest: a command table entry cannot be declared
// without its runner. Built as is it must compile; with either macro it must not.
#include "command_table.h"

namespace lumora {

Reply answer(HostState&, const Args&) { return Reply::nothing(); }

#if defined(LUMORA_NULL_RUNNER)
constexpr Command kProbe{"probe", {}, static_cast<SyncRun>(nullptr)};
#elif defined(LUMORA_NO_RUNNER)
constexpr Command kProbe{"probe", {}};
#else
constexpr Command kProbe{"probe", {}, answer};
#endif

}  // namespace lumora
