#pragma once
// Staged saving: a save arrives in chunks, is appended to a hidden
// staging file beside the target and replaces the target by one atomic
// rename after a flush to stable storage. The file-type check and the commit
// are shared with export writing.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "reply.h"
#include "result.h"

namespace lumora {

// Target path, exactly the text the UI passed (not canonical), to the path of
// its staging file. At most one staging file per target text.
struct ChunkedSaveStore {
  std::mutex mu;
  std::map<std::string, std::string> staging;
};

// csv, or a type supported for reading (json, jsonl, ndjson, geojson, txt);
// otherwise "Nur JSON/TXT-Dateien können geschrieben werden".
Result<void> ensure_export_file(std::string_view path);

// The textual parent of `path` ("" for a bare name), or nothing when the path
// has no parent at all ("" or "/").
std::optional<std::string> parent_folder(std::string_view path);

// A new file ".tmp" + six random letters or digits, mode 0600, created
// exclusively in the parent folder of `target` ("." for a bare name).
struct StagingFile {
  std::string path;
  UniqueFd fd;  // open for writing
};
Result<StagingFile> create_staging_file(const std::string& target);

// Appends `content` to the staging file through a 64 KiB buffer; with `crlf`
// every LF is written as CR LF (a CR already before it stays: CR CR LF).
Result<void> append_chunk(const std::string& staging, std::string_view content, bool crlf);

// Flushes `staging`, carries the existing target's owner, group, access ACL and
// permission bits over, renames it onto `target` and flushes the folder.
// `renamed` (when given) tells whether the rename happened, so a caller
// removing its temporary file on failure knows the name is gone already.
Result<void> commit_staged_file(const std::string& staging, const std::string& target,
                                bool* renamed = nullptr);

// choose_save_path step 1: the final name of `default_path` when it has one
// and it is valid UTF-8, else "data.json".
std::string suggested_save_name(const std::string& default_path);

// choose_save_path steps 5-9, after the dialog returned `chosen_path`: checks
// the type, makes it a save target and selects it; answers the path text.
Reply accept_save_choice(HostState& state, const std::string& chosen_path);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

Reply cmd_save_file_start(HostState& state, const Args& args);
Reply cmd_save_file_chunk(HostState& state, const Args& args);
Reply cmd_save_file_finish(HostState& state, const Args& args);
Reply cmd_save_file_cancel(HostState& state, const Args& args);

}  // namespace lumora
