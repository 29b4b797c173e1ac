#pragma once
// Which files the UI may read (the selected list, persisted in the grants
// file) and which it may write (save targets picked in the save dialog).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "result.h"

namespace lumora {

// A path's folder and final name as the file functions see them: trailing "/"
// and "." components do not count, so "a//b.json/." names "b.json" in "a".
// The parent is "" for a bare name.
struct PathParts {
  std::string_view parent;
  std::string_view name;
};
PathParts split_path(std::string_view path);
// A final name that names something: not "", "." or "..".
bool is_name(std::string_view name);
// The text after the last "." of the final name; "" without one or for a
// name whose only dot is its first character (".json").
std::string_view file_extension(std::string_view path);
// `ext` compared with ASCII case folding.
bool has_extension(std::string_view path, std::string_view ext);

// json, jsonl, ndjson, geojson, txt (ASCII case folding) on the final name.
bool is_supported_file(std::string_view path);

// The absolute form with every link, "." and ".." resolved; for a path that
// does not exist yet, the resolved parent joined with the final name.
Result<std::string> grant_path(const std::string& path);

// Where a write to `path` lands: the canonical form of its folder joined with
// its final name. Unlike grant_path a link in the final place is not
// followed: the write replaces the link, so the link's name is the target.
// A dangling link fails as in grant_path.
Result<std::string> target_path(const std::string& path);

// Component-wise path equality: a trailing "/" or a "." component does not
// make two paths differ; letter case does.
bool same_path(std::string_view a, std::string_view b);

class FileGrants {
 public:
  FileGrants(std::deque<std::string> selected, std::string grants_file);

  Result<void> require_selected(const std::string& path) const;
  Result<void> require_save_target(const std::string& path) const;
  // The same checks, answering the form that passed: grant_path's for a
  // selected file, target_path's for a save target. Commands open that form
  // (see user_file.h), never the text they were given.
  Result<std::string> selected_file(const std::string& path) const;
  Result<std::string> save_target(const std::string& path) const;
  // `target` in target_path's form.
  Result<void> add_save_target(const std::string& target);

  // The allow-list listener: records an added path and rewrites the grants
  // file. A folder is not selected; a read of it is refused as a folder.
  void on_allowed(const std::string& path);

  std::vector<std::string> selected() const;  // snapshot, most recent first
  const std::string& grants_file() const { return grants_file_; }

 private:
  mutable std::mutex selected_mu_;
  std::deque<std::string> selected_;
  std::vector<std::string> folders_;  // folders the user gave (never selected), under selected_mu_
  mutable std::mutex targets_mu_;
  std::vector<std::string> targets_;
  std::string grants_file_;
};

// Reads the grants file in `config_dir` (created with its parents when
// missing). Only a folder that cannot be created is an error.
Result<std::shared_ptr<FileGrants>> restore_file_grants(const std::string& config_dir);

// The shell's file-system allow-list: every path added here is handed to the
// listeners (FileGrants::on_allowed), from whichever thread added it.
class AllowList {
 public:
  using Listener = std::function<void(const std::string&)>;
  void listen(Listener l);
  Result<void> add(const std::string& path);

 private:
  std::mutex mu_;
  std::vector<Listener> listeners_;
};

// The per-user configuration folder of the application: $XDG_CONFIG_HOME
// (default ~/.config) joined with the application identifier.
Result<std::string> config_dir();
// The same for per-user data ($XDG_DATA_HOME, default ~/.local/share).
Result<std::string> data_dir();
// Per-user state ($XDG_STATE_HOME, default ~/.local/state) and cache ($XDG_CACHE_HOME,
// default ~/.cache), joined with the application identifier like the others.
Result<std::string> state_dir();
Result<std::string> cache_dir();
inline constexpr const char* kAppId = "app.lumora.Editor";

// get_startup_file over the matched `file` argument and the raw arguments:
// the canonical form of the file found, so the document's path is one
// spelling of it whichever way the program was started. When no argument
// names an existing file but one of a supported type was given, the failure
// names the first such and why it cannot be opened.
Result<std::optional<std::string>> startup_file(const std::optional<std::string>& file_arg,
                                        const std::vector<std::string>& args, AllowList& allow);

Reply cmd_get_startup_file(HostState& state, const Args& args);

}  // namespace lumora
