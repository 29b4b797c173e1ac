#pragma once
// Host commands over indexed documents (json_index.h), for files too large
// for the page. A document is opened once, answers rows, paths, searches and
// edits by its number, and is closed by the page.
//
//   index_open {path}                      -> {doc, root: {id, kind, count}, size, lines, marks}
//       (asynchronous: maps and indexes on a thread; a fault answers the
//       load-error text of the compact parse)
//   index_children {doc, node, from, to}   -> {count, children: [ChildInfo json...]} (at most 10,000)
//   index_node {doc, path}                 -> ChildInfo json of the value at a path
//   index_node_text {doc, path, most}      -> the text of the value at a path as it is now (with the
//       edits inside it), when it has at most `most` bytes
//   index_path {doc, offset}               -> the path text of a value or key token
//   index_search {doc, query, keysOnly?, valuesOnly?, regex?}
//                                          -> {count} (asynchronous; events
//       "index-search-progress" {doc, done, total}; the matches stay on the host)
//   index_search_cancel {doc}
//   index_matches {doc, from, to}          -> [{offset, key, path}] of the last search
//   index_jsonpath {doc, query}           -> {total, results: [{path, offset}]} (the first 10,000)
//   index_edit {doc, op, node, index, text?} op: value | rename | delete | insert | duplicate
//   index_undo {doc}, index_redo {doc}     -> whether there was a step
//   index_save {doc, path}                 -> file_id (asynchronous; a chosen save target; events
//       "index-save-progress" {doc, done, total})
//   index_close {doc}
//   index_threshold {}                     -> the file size from which the page opens a file here
// Edits change the saved text only; rows answer the original's values.
#include "command_table.h"

namespace lumora {

// The file size (bytes) from which a file is opened as an indexed document
// instead of being read into the page. The page's route holds the document as
// values, its processes peaking at up to 4 x the file (bench/memory.js
// --peaks), and the desktop around it needs its share: above a sixth of the
// physical memory that route would push the machine into swap. Never below
// 1.5 GiB. `env` (LUMORA_INDEX_THRESHOLD, decimal bytes) may lower it: the
// tests open small files this way; other text is ignored.
uint64_t index_threshold(uint64_t physical_memory, const char* env);

void cmd_index_open(HostState& state, const Args& args, Responder respond);
Reply cmd_index_children(HostState& state, const Args& args);
Reply cmd_index_node(HostState& state, const Args& args);
Reply cmd_index_node_text(HostState& state, const Args& args);
Reply cmd_index_path(HostState& state, const Args& args);
void cmd_index_search(HostState& state, const Args& args, Responder respond);
Reply cmd_index_search_cancel(HostState& state, const Args& args);
Reply cmd_index_matches(HostState& state, const Args& args);
Reply cmd_index_jsonpath(HostState& state, const Args& args);
Reply cmd_index_edit(HostState& state, const Args& args);
Reply cmd_index_undo(HostState& state, const Args& args);
Reply cmd_index_redo(HostState& state, const Args& args);
void cmd_index_save(HostState& state, const Args& args, Responder respond);
Reply cmd_index_close(HostState& state, const Args& args);
Reply cmd_index_threshold(HostState& state, const Args& args);

}  // namespace lumora
