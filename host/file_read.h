#pragma once
// The read commands. Each checks the grant and the file type first, then
// opens the checked file once (user_file.h) and answers about that descriptor.
#include <cstdint>
#include <string>

#include "command_table.h"
#include "result.h"

namespace lumora {

Reply cmd_get_file_size(HostState& state, const Args& args);
Reply cmd_get_file_stats(HostState& state, const Args& args);
// The canonical path, size and file_id (user_file.h) of a selected file: what
// the UI keeps of a file at load, before reading it, so that a later copy can
// tell whether the file on disk is still the one it read.
Reply cmd_get_file_identity(HostState& state, const Args& args);
Reply cmd_read_file_fast(HostState& state, const Args& args);
Reply cmd_read_file_raw(HostState& state, const Args& args);
Reply cmd_read_file_chunk(HostState& state, const Args& args);

// Everything from `fd`'s position to its end, read in pieces of at most
// 8 MiB into a buffer sized `size_hint` up front (it grows if the file has
// grown since it was measured). Failures are system error texts.
Result<std::string> read_whole_file(int fd, uint64_t size_hint);

}  // namespace lumora
