/*
 * Serves the commands for documents that stay in a file mapping and are read through an index.
 * cmd_index_open builds the index and registers the document under a number; later commands find
 * it by that number through doc_of and share ownership of it, so a close cannot pull it away from
 * a running one. The index describes the file as opened, while changes go into a separate piece
 * table, so nodes are named by their original offsets even after edits. The document's mutex
 * guards edits, matches, the running search and the saving flag. Opening, searching and saving
 * answer from a worker thread, and while a save runs, edits, undo and redo are refused.
 */
#include "index_commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "compact.h"
#include "grants.h"
#include "host_state.h"
#include "index_query.h"
#include "index_search.h"
#include "json_index.h"
#include "piece_table.h"
#include "user_file.h"

namespace lumora {

namespace {

// Upper bound for one page of children or matches. Both commands spell the number out in their
// error text, so these change together.
constexpr uint64_t kMostRows = 10000;

// Holds the store's mutex for the lookup only. The returned shared_ptr keeps the document alive
// afterwards, even if cmd_index_close removes it meanwhile.
Result<std::shared_ptr<IndexedDoc>> doc_of(HostState& state, const Args& args) {
  IndexStore& s = state.indexed;
  std::lock_guard lock(s.mu);
  auto it = s.docs.find(args["doc"].get<uint32_t>());
  if (it == s.docs.end()) return fail("Kein geöffnetes Dokument " + std::to_string(args["doc"].get<uint32_t>()));
  return it->second;
}

// Only an object or array gets a "count"; for a scalar root the field is absent.
nlohmann::ordered_json root_json(const JsonIndex& ix) {
  nlohmann::ordered_json r = nlohmann::ordered_json::object();
  r["id"] = ix.root();
  r["kind"] = node_kind_name(ix.root_kind());
  if (ix.root_kind() == NodeKind::Object || ix.root_kind() == NodeKind::Array) r["count"] = ix.child_count(ix.root()).value();
  return r;
}

// Empty when `text` is what the edit needs: a JSON value, a key string, an
// element (a member "key": value in an object; one line in JSON Lines).
std::string check_edit_text(const JsonIndex& ix, const std::string& op, uint64_t node, const std::string& text) {
  // Operations that need no text, and unknown ones, pass; cmd_index_edit refuses the unknown ones
  // later.
  bool ok = true;
  if (op == "value") {
    ok = nlohmann::json::accept(text);
  } else if (op == "rename") {
    // Valid JSON alone is not enough for a key: 12 is accepted as JSON but lacks the quotes. White
    // space outside the quotes is refused too.
    ok = nlohmann::json::accept(text) && text.starts_with('"') && text.ends_with('"');
  } else if (op == "insert") {
    // The order matters: kind_at is asked only for a node that is not virtual and lies inside the
    // bytes.
    bool object = !ix.is_virtual(node) && node < ix.bytes().size() && ix.kind_at(node) == NodeKind::Object;
    // A member is no JSON value by itself, so it is tested inside braces: "a": 1 becomes {"a": 1}
    // and passes, while a bare 1 becomes {1} and fails. Under a virtual node each element is one
    // line, so even a valid value spread over several lines is refused.
    ok = nlohmann::json::accept(object ? "{" + text + "}" : text) &&
         !(ix.is_virtual(node) && text.find('\n') != std::string::npos);
  }
  return ok ? std::string() : "Ungültiger JSON-Text für " + op;
}

// A value or key edit; one edited before is replaced where its last edit stands (the piece
// table's own edits name the original's bytes only). Holds d.mu.
Result<void> rewrite(IndexedDoc& d, bool key, uint64_t node, uint64_t index, const std::string& text) {
  const JsonIndex& ix = *d.index;
  // Offset of the key or value in the opened file. Together with `key` it identifies the edited
  // spot, however often its text changes.
  uint64_t origin = 0;
  if (key) {
    auto kids = ix.children(node, index, index + 1);
    if (!kids) return kids.failure();
    // No child at this index, or an element without a key, as in an array.
    if (kids.value().empty() || kids.value()[0].key_json.empty()) return fail("Kein Schlüssel an dieser Stelle");
    origin = kids.value()[0].key_offset;
  } else {
    auto m = ix.member(node, index);
    if (!m) return m.failure();
    origin = m.value().value_begin;
  }
  auto& history = d.rewritten[{key, origin}];
  // Taken before the edit, because this is where the new text will begin among the added bytes.
  const uint64_t added = d.edits.added_size();
  Result<void> r = key ? rename_key(d.edits, ix, node, index, text) : edit_value(d.edits, ix, node, index, text);
  if (!r) {
    // The original bytes are gone after an earlier edit, so look for the text that replaced them.
    // Newest first: undo does not trim this history, so an entry may name text that no longer
    // stands in the document and yields no position. Example: writing 42 with 10 bytes added so
    // far records (10, 2); the next edit finds those 2 bytes and replaces them.
    auto it = history.rbegin();
    std::optional<uint64_t> at;
    for (; it != history.rend() && !(at = d.edits.current_of_added(it->first, it->second)); ++it) {
    }
    // No earlier text stands either, so the first failure is the answer.
    if (!at) return r;
    d.edits.replace(*at, it->second, text);
  }
  // Recorded for both routes, so the next edit can find this text. After the fallback the offset
  // holds only because a refused edit adds no bytes.
  history.emplace_back(added, text.size());
  return {};
}

}  // namespace

// Grant and file type are checked before the worker starts, so a refusal is answered at once.
void cmd_index_open(HostState& state, const Args& args, Responder respond) {
  const std::string path = args["path"].get<std::string>();
  if (!state.grants) return respond(Reply::failure("Dateifreigaben sind nicht geladen"));
  auto canonical = state.grants->selected_file(path);
  if (!canonical) return respond(Reply::failure(canonical.failure()));
  if (!is_supported_file(path)) return respond(Reply::failure("Nur JSON/TXT-Dateien können gelesen werden"));
  // The path and the canonical path are copied because they are used after this function has
  // returned; `state` is held by reference and must outlive the worker.
  answer_on_thread(std::move(respond), [&state, path, canonical = canonical.value()] {
    auto file = open_granted_file(path, canonical, {HostError::Reading, HostError::Reading});
    if (!file) return Reply::failure(file.failure());
    // Maps the descriptor just opened instead of opening the path again, so the file indexed is
    // the one open_granted_file accepted.
    auto bytes = DocumentBytes::map_file(file.value().fd.get());
    if (!bytes) return Reply::failure(bytes.failure());
    IndexOptions opt;
    opt.lines = is_json_lines_path(path);
    auto ix = JsonIndex::build(std::move(bytes.value()), opt);
    if (!ix) return Reply::failure(ix.failure());
    // The document takes over the descriptor; cmd_index_save passes it to save_pieces later.
    auto doc = std::make_shared<IndexedDoc>(std::move(ix.value()), std::move(file.value().fd));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    IndexStore& s = state.indexed;
    {
      // Locked only to register, after the slow build, so other documents stay reachable
      // meanwhile. With `next` at 4 this document becomes 4 and `next` 5.
      std::lock_guard lock(s.mu);
      out["doc"] = s.next;
      s.docs[s.next++] = doc;
    }
    out["root"] = root_json(*doc->index);
    out["size"] = doc->index->bytes().size();
    out["lines"] = opt.lines;
    out["marks"] = doc->index->marks();
    return Reply::value(std::move(out));
  });
}

// Answers one page of a node's children plus the full count. It reads the index alone and takes no
// document lock, so edits made since opening do not show.
Reply cmd_index_children(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  const JsonIndex& ix = *doc.value()->index;
  const uint64_t node = args["node"].get<uint64_t>(), from = args["from"].get<uint64_t>(), to = args["to"].get<uint64_t>();
  // 0 to 10000 passes, 0 to 10001 does not. The reversed range is tested first because the
  // unsigned difference would wrap around.
  if (to < from || to - from > kMostRows) return Reply::failure("Höchstens 10000 Zeilen auf einmal");
  auto count = ix.child_count(node);
  if (!count) return Reply::failure(count.failure());
  auto kids = ix.children(node, from, to);
  if (!kids) return Reply::failure(kids.failure());
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["count"] = count.value();
  out["children"] = nlohmann::ordered_json::array();
  for (const ChildInfo& c : kids.value()) out["children"].push_back(to_json(c));
  return Reply::value(std::move(out));
}

Reply cmd_index_node(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  auto n = doc.value()->index->node_at_path(args["path"].get<std::string>());
  if (!n) return Reply::failure(n.failure());
  return Reply::value(to_json(n.value()));
}

// Unlike the other lookups this one sees edits: the index finds the node in the opened file, and
// the piece table then translates its ends to where they stand now.
Reply cmd_index_node_text(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  IndexedDoc& d = *doc.value();
  auto n = d.index->node_at_path(args["path"].get<std::string>());
  if (!n) return Reply::failure(n.failure());
  const uint64_t begin = n.value().offset, end = n.value().end;
  // `end` is exclusive, and the limit applies to the node's length in the opened file.
  if (end - begin > args["most"].get<uint64_t>()) return Reply::failure("Der Knoten ist zu groß");
  std::lock_guard lock(d.mu);
  // Where the node stands now: its first and last byte are the file's still unless an edit
  // replaced the node itself; edits inside it are in the text.
  auto a = d.edits.current_of(begin), b = d.edits.current_of(end - 1);
  if (!a || !b || *b < *a) return Reply::failure("Der Knoten wurde ersetzt; erst nach dem Speichern lesbar");
  // Example: a node at 100 to 110 with 5 bytes inserted before it and 3 inside has its first byte
  // at 105 and its last at 117, so 13 bytes are read.
  return Reply::value(d.edits.slice(*a, *b + 1 - *a));
}

Reply cmd_index_path(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  auto p = doc.value()->index->path_of(args["offset"].get<uint64_t>());
  if (!p) return Reply::failure(p.failure());
  return Reply::value(p.value());
}

void cmd_index_search(HostState& state, const Args& args, Responder respond) {
  auto doc = doc_of(state, args);
  if (!doc) return respond(Reply::failure(doc.failure()));
  SearchOptions opt;
  opt.keys_only = args.value("keysOnly", false);
  opt.values_only = args.value("valuesOnly", false);
  opt.regex = args.value("regex", false);
  // Shared by the document, the worker and the progress thread, so cancelling works from another
  // command while the search runs.
  auto control = std::make_shared<SearchControl>();
  {
    std::lock_guard lock(doc.value()->mu);
    if (doc.value()->search) doc.value()->search->cancel = true;  // a new search replaces the running one
    doc.value()->search = control;
  }
  const uint32_t id = args["doc"].get<uint32_t>();
  // The query is copied out of `args`, since the worker outlives this call.
  answer_on_thread(std::move(respond), [&state, d = doc.value(), control, opt, id, query = args["query"].get<std::string>()] {
    // Local to this search and not the document's mutex; it guards only `finished`.
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    // Progress about ten times a second, from a thread beside the workers.
    std::thread progress([&] {
      std::unique_lock lock(mu);
      // wait_for answers false after 100 ms without an end, which sends one event, and true once
      // `finished` is set, which ends the loop.
      while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; }))
        if (state.post_event)
          state.post_event("index-search-progress",
                           {{"doc", id}, {"done", control->done.load()}, {"total", control->total.load()}});
    });
    // Runs without the document's mutex; otherwise cmd_index_search_cancel would wait for the very
    // search it should stop.
    auto found = search_index(*d->index, query, opt, *control);
    {
      // Set under the mutex so the progress thread cannot miss the change between its test and its
      // sleep.
      std::lock_guard lock(mu);
      finished = true;
    }
    cv.notify_one();
    // Joined before any return: the thread refers to locals of this lambda, and destroying a
    // joinable std::thread ends the process.
    progress.join();
    // A failed search leaves the previous matches in place.
    if (!found) return Reply::failure(found.failure());
    std::lock_guard lock(d->mu);
    // A newer search may have put its own control here; that one must stay.
    if (d->search == control) d->search.reset();
    d->matches = std::move(found.value());
    return Reply::value({{"count", d->matches.size()}});
  });
}

// Only raises the flag and does not wait; the search still sends its own reply. Without a running
// search it succeeds and does nothing.
Reply cmd_index_search_cancel(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  std::lock_guard lock(doc.value()->mu);
  if (doc.value()->search) doc.value()->search->cancel = true;
  return Reply::nothing();
}

// Pages through the matches of the last successful search. The page is copied under the lock and
// the paths are worked out after it is released.
Reply cmd_index_matches(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  const uint64_t from = args["from"].get<uint64_t>(), to = args["to"].get<uint64_t>();
  if (to < from || to - from > kMostRows) return Reply::failure("Höchstens 10000 Zeilen auf einmal");
  std::vector<SearchMatch> part;
  {
    std::lock_guard lock(doc.value()->mu);
    const auto& m = doc.value()->matches;
    // Clamped to what exists: with 25 matches, 20 to 40 gives the last five, and a `from` of 25 or
    // more gives an empty list.
    if (from < m.size()) part.assign(m.begin() + ptrdiff_t(from), m.begin() + ptrdiff_t(std::min<uint64_t>(to, m.size())));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const SearchMatch& m : part) {
    auto path = doc.value()->index->path_of(m.offset);
    // A match whose path cannot be found is still listed, with an empty path.
    out.push_back({{"offset", m.offset}, {"key", m.key}, {"path", path ? path.value() : std::string()}});
  }
  return Reply::value(std::move(out));
}

// Runs within the call, not on a worker thread, and sees the file as opened, without edits.
Reply cmd_index_jsonpath(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  auto found = jsonpath_query(*doc.value()->index, args["query"].get<std::string>());
  if (!found) return Reply::failure(found.failure());
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["total"] = found.value().total;
  out["results"] = nlohmann::ordered_json::array();
  for (const auto& h : found.value().results) out["results"].push_back({{"path", h.path}, {"offset", h.offset}});
  return Reply::value(std::move(out));
}

Reply cmd_index_edit(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  const std::string op = args["op"].get<std::string>();
  const std::string text = args.value("text", std::string());
  const uint64_t node = args["node"].get<uint64_t>(), index = args["index"].get<uint64_t>();
  // Checked before locking, so parsing a long text does not hold up other commands on the
  // document.
  if (auto bad = check_edit_text(*doc.value()->index, op, node, text); !bad.empty()) return Reply::failure(bad);
  IndexedDoc& d = *doc.value();
  std::lock_guard lock(d.mu);
  // Tested under the mutex that cmd_index_save sets the flag under, so no edit slips in once a
  // save has begun.
  if (d.saving) return Reply::failure("Das Dokument wird gerade gespeichert");
  const JsonIndex& ix = *d.index;
  // These two can hit the same spot repeatedly, which needs the history kept by rewrite.
  if (op == "value" || op == "rename") {
    auto r = rewrite(d, op == "rename", node, index, text);
    if (!r) return Reply::failure(r.failure());
    return Reply::value({{"size", d.edits.size()}, {"modified", d.edits.modified()}});
  }
  // An unknown operation has passed check_edit_text and is refused here.
  Result<void> r = op == "value"       ? edit_value(d.edits, ix, node, index, text)
                   : op == "rename"    ? rename_key(d.edits, ix, node, index, text)
                   : op == "delete"    ? delete_child(d.edits, ix, node, index)
                   : op == "insert"    ? insert_child(d.edits, ix, node, index, text)
                   : op == "duplicate" ? duplicate_child(d.edits, ix, node, index)
                                       : Result<void>(fail("Unbekannte Bearbeitung: " + op));
  if (!r) return Reply::failure(r.failure());
  return Reply::value({{"size", d.edits.size()}, {"modified", d.edits.modified()}});
}

// Changes the piece table only. The history in `rewritten` stays as it is, which is why rewrite
// looks for an entry that still stands.
Reply cmd_index_undo(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  std::lock_guard lock(doc.value()->mu);
  if (doc.value()->saving) return Reply::failure("Das Dokument wird gerade gespeichert");
  return Reply::value(doc.value()->edits.undo());
}

Reply cmd_index_redo(HostState& state, const Args& args) {
  auto doc = doc_of(state, args);
  if (!doc) return Reply::failure(doc.failure());
  std::lock_guard lock(doc.value()->mu);
  if (doc.value()->saving) return Reply::failure("Das Dokument wird gerade gespeichert");
  return Reply::value(doc.value()->edits.redo());
}

// Refuses early on the calling thread, then writes on a worker while the saving flag keeps the
// pieces unchanged.
void cmd_index_save(HostState& state, const Args& args, Responder respond) {
  auto doc = doc_of(state, args);
  if (!doc) return respond(Reply::failure(doc.failure()));
  if (!state.grants) return respond(Reply::failure("Dateifreigaben sind nicht geladen"));
  auto target = state.grants->save_target(args["path"].get<std::string>());
  if (!target) return respond(Reply::failure(target.failure()));
  if (auto type = ensure_export_file(target.value()); !type) return respond(Reply::failure(type.failure()));
  {
    // Comes after the other refusals because only the worker clears the flag: a return added
    // between here and the start of the worker would leave the document locked against edits.
    std::lock_guard lock(doc.value()->mu);
    if (doc.value()->saving) return respond(Reply::failure("Das Dokument wird gerade gespeichert"));
    doc.value()->saving = true;  // edits wait until the pieces are written
  }
  const uint32_t id_of_doc = args["doc"].get<uint32_t>();
  answer_on_thread(std::move(respond), [&state, d = doc.value(), target = target.value(), id_of_doc] {
    // Progress about ten times a second: "index-save-progress" {doc, done, total}.
    auto last = std::chrono::steady_clock::now();
    // Reads the pieces without holding the document's mutex; the flag, not the lock, keeps edits
    // out.
    auto id = save_pieces(d->edits, target, [&](uint64_t done, uint64_t total) {
      const auto now = std::chrono::steady_clock::now();
      // `last` begins at the start of the save, so one shorter than 100 ms sends no event.
      if (now - last < std::chrono::milliseconds(100) || !state.post_event) return;
      last = now;
      state.post_event("index-save-progress", {{"doc", id_of_doc}, {"done", done}, {"total", total}});
    }, d->file.get());
    // Reached after success and failure alike, so a failed save can be repeated.
    std::lock_guard lock(d->mu);
    d->saving = false;
    return id ? Reply::value(id.value()) : Reply::failure(id.failure());
  });
}

// Takes the document out under the store's mutex and releases that before locking the document, so
// the two are not held together.
Reply cmd_index_close(HostState& state, const Args& args) {
  IndexStore& s = state.indexed;
  std::shared_ptr<IndexedDoc> doc;
  {
    std::lock_guard lock(s.mu);
    auto it = s.docs.find(args["doc"].get<uint32_t>());
    if (it == s.docs.end()) return Reply::failure("Kein geöffnetes Dokument " + std::to_string(args["doc"].get<uint32_t>()));
    doc = std::move(it->second);
    s.docs.erase(it);
  }
  // Declared after `doc`, so it unlocks before `doc` lets go of what may be the last reference,
  // and with it the mutex.
  std::lock_guard lock(doc->mu);
  // Lets a running search end early and give up its reference.
  if (doc->search) doc->search->cancel = true;
  return Reply::nothing();  // the mapping goes with the last running command
}

// A sixth of the memory, but at least 1.5 GiB: 8 GiB would give 1.33 and is raised to 1.5, 16 GiB
// gives about 2.67. Unknown memory, passed as 0, gives the minimum. `env` can only lower the
// result.
uint64_t index_threshold(uint64_t physical_memory, const char* env) {
  constexpr uint64_t kLeast = uint64_t(3) << 29;  // 1.5 GiB
  uint64_t threshold = std::max(kLeast, physical_memory / 6);
  if (env != nullptr && *env != '\0') {
    uint64_t lowered = 0;
    const char* end = env + std::strlen(env);
    auto [p, ec] = std::from_chars(env, end, lowered);
    // The whole text must be a positive number: "1000000" counts, while "12MB", "-5" and "0" are
    // ignored. A number above the computed threshold changes nothing.
    if (ec == std::errc() && p == end && lowered > 0) threshold = std::min(threshold, lowered);
  }
  return threshold;
}

Reply cmd_index_threshold(HostState&, const Args&) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell, which becomes 0 here. Both factors are widened before
  // multiplying so the product is computed in 64 bits.
  const uint64_t physical = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
  return Reply::value(index_threshold(physical, std::getenv("LUMORA_INDEX_THRESHOLD")));
}

}  // namespace lumora
