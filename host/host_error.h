#pragma once
// The host's own error texts, one per kind, in German and English as the UI
// shows them. Every host
// operation that refuses or fails for one of these reasons answers the text of
// its kind (a prefix kind followed by the system's or a lower layer's text),
// and tests name the kind instead of restating the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace lumora {

enum class HostError : uint8_t {
  // Grants
  GrantsNotLoaded,     // no grants yet (before the start-up hook)
  NotSelected,         // a path the user never chose for reading
  NotSaveTarget,       // a path the user never picked in the save dialog
  IsFolder,            // a folder the user gave where a file was expected
  // File types
  NotReadable,         // not json, jsonl, ndjson, geojson or txt
  NotWritable,         // not csv and not readable
  // Reading
  Metadata,            // prefix: get_file_size, get_file_stats, get_file_identity
  CompactMetadata,     // prefix: parse_json_compact
  ReadingMetadata,     // prefix: read_file_fast, read_file_chunk
  Reading,             // prefix
  ChunkTooLarge,
  OffsetPastEnd,
  JsonParse,           // prefix: the counting parse's message follows
  NotRegularFile,      // a device, FIFO or socket in the file's place
  ReplacedMeanwhile,   // another file in its place since the check
  // Saving and export writing
  InvalidPath,
  NoActiveSave,
  LockFailed,          // prefix
  Seeking,             // prefix: read_file_chunk
  // Compact parse
  CompactMemory,       // prefix: no memory for the compact text
  NoRecords,           // an empty or white-space-only file
  NoCompactData,       // get_compact_bytes without a parse before
  // Staged CSV export
  CsvPartsExpected,    // a plain chunk for a CSV export
  NoCsvExport,         // a CSV part for a plain staged save
  CsvBadJson,          // the converter's refusals; the byte offset follows
  CsvCutToken,
  CsvLoneSurrogate,
  CsvAfterFailure,
  CsvUnfinished,
  CsvStopped,
  Opening,             // prefix: the staging file
  Writing,             // prefix
  Flushing,            // prefix
  StagingSync,         // prefix
  StagingTakeOver,     // prefix
  StagingRemove,       // prefix
  FolderSync,          // prefix
  SourceProtected,     // an export or save onto an open document's file
  SourceChanged,       // copy_file: the source is no longer the file loaded
  TargetChanged,       // save_file_finish: another program rewrote or replaced the document's file
};

// The kind's text. A prefix kind's text ends in ": ".
std::string_view error_text(HostError kind);

// The kind's English text, in the same form.
std::string_view error_text_en(HostError kind);

// The kind's text followed by `detail` (for a prefix kind, what went wrong).
std::string host_error(HostError kind, std::string_view detail = {});

// The kind's error in both languages; `detail` (a system's text) follows either prefix as it is.
Error fail(HostError kind, std::string_view detail = {});

// The kind's error followed by a lower layer's error, each language after its own prefix.
Error fail(HostError kind, const Error& detail);

}  // namespace lumora
