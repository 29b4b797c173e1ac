#pragma once
// Export writing: a small text export in one piece, the check that
// keeps an export from overwriting an open source file, and a byte-for-byte
// copy. Each writes a temporary file beside the target and replaces the
// target with commit_staged_file; a failed write never damages it.
#include <string>
#include <vector>

#include "command_table.h"
#include "result.h"

namespace lumora {

// Refusals: HostError::SourceProtected for a target that is an open source
// file; from copy_file HostError::SourceChanged when the source is no longer
// the file that was loaded (gone, replaced or rewritten), and the UI then
// serialises the document instead.

// True when both paths name one file (same device and inode, following
// links); an error when either cannot be opened.
Result<bool> same_file(const std::string& a, const std::string& b);

Reply cmd_write_export_text(HostState& state, const Args& args);
Reply cmd_validate_export_path(HostState& state, const Args& args);
Reply cmd_copy_file(HostState& state, const Args& args);

}  // namespace lumora
