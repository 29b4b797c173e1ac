#pragma once
// Staged saving: a save arrives in chunks, is appended to a hidden
// staging file beside the target and replaces the target by one atomic
// rename after a flush to stable storage. The file-type check and the commit
// are shared with export writing.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "csv_export.h"
#include "reply.h"
#include "result.h"

namespace lumora {

// A staging file. The target's folder, as checked, is held open: creating,
// appending, replacing and removing all happen relative to it, so a link put
// in place of the folder (or of any folder above it) after the check cannot
// send the bytes anywhere else.
struct StagingFile {
  UniqueFd folder;     // the target's folder, open for reading
  std::string name;    // ".tmp" + six random letters or digits, in `folder`
  std::string target;  // the target's final name in `folder`
  std::string path;    // folder path joined with `name`, for messages
  UniqueFd fd;         // open for writing until closed
  // Set for a CSV export (save_file_start with csv): its chunks are the JSON
  // text of the exported value, and the file gets its CSV lines. Last, so its
  // thread has ended before the descriptors above are closed.
  std::shared_ptr<CsvExportThread> csv;
};

// Target path, exactly the text the UI passed (not canonical), to its
// staging file. At most one staging file per target text.
struct ChunkedSaveStore {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const StagingFile>> staging;
};

// csv, or a type supported for reading (json, jsonl, ndjson, geojson, txt);
// otherwise HostError::NotWritable.
Result<void> ensure_export_file(std::string_view path);

// The textual parent of `path` ("" for a bare name), or nothing when the path
// has no parent at all ("" or "/").
std::optional<std::string> parent_folder(std::string_view path);

// A new file ".tmp" + six random letters or digits, mode 0600, created
// exclusively in the folder of `target`, an absolute path in target_path's
// form (grants.h), whose folder is opened without following links.
Result<StagingFile> create_staging_file(const std::string& target);

// Removes the staging file and, once it is gone, its record; 0 or errno.
int discard_staging_file(const StagingFile& staged);

// Appends `content` to the file `name` in `folder` through a 64 KiB buffer;
// with `crlf` every LF is written as CR LF (a CR already before it stays:
// CR CR LF). A file that vanished is not created again.
Result<void> append_chunk(int folder, const std::string& name, std::string_view content, bool crlf);

// Flushes the staging file, carries the existing target's owner, group,
// access ACL (a minimal one too) and permission bits over, renames it onto
// the target in the same folder and flushes the folder. Answers the file_id
// (user_file.h) of the file now at the target. `renamed` (when given) tells
// whether the rename happened, so a caller removing its temporary file on
// failure knows the name is gone already.
// With `expected` (a file_id), an existing target must still be that file: one another
// program rewrote or replaced meanwhile is not replaced (HostError::TargetChanged: the staged
// save stays open, so the UI can ask and finish or cancel); a target gone
// meanwhile is written anew.
Result<std::string> commit_staged_file(const StagingFile& staged, bool* renamed = nullptr,
                                       const std::string* expected = nullptr);

// choose_save_path step 1: the final name of `default_path` when it has one
// and it is valid UTF-8, else "data.json".
std::string suggested_save_name(const std::string& default_path);

// choose_save_path steps 5-9, after the dialog returned `chosen_path`: checks
// the type, makes it a save target and selects it; answers the target in
// target_path's form, so the UI holds one spelling of every file.
Reply accept_save_choice(HostState& state, const std::string& chosen_path);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// With `bom` true the staging file begins with the UTF-8 byte-order mark,
// before the first chunk.
Reply cmd_save_file_start(HostState& state, const Args& args);
Reply cmd_save_file_chunk(HostState& state, const Args& args);
// The next part of a CSV export's JSON text; answers, once its lines are made
// (CsvExportThread::add), the number of lines so far.
void cmd_save_file_csv_chunk(HostState& state, const Args& args, Responder respond);
Reply cmd_save_file_finish(HostState& state, const Args& args);
Reply cmd_save_file_cancel(HostState& state, const Args& args);

}  // namespace lumora
