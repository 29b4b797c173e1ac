#pragma once
// The shell's commands (open dialog, save dialog, window facts) as far as
// they are host logic: their arguments arrive checked by the command table
// and are turned into plain requests here, so the toolkit code never reads
// page JSON; what the user chose is granted and answered here too. The
// toolkit only shows the dialog (ShellCalls).
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "command_table.h"

namespace lumora {

enum class Language { German, English };
// "de" or "en", as the command table's Language type accepts; absent: German.
Language language_arg(const Args& args);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialog {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;
  std::string accept_label;  // with its mnemonic, "_Öffnen"
  std::string cancel_label;
  bool multiple = false;     // open only
  std::string current_name;  // save only: the suggested file name
  std::string current_folder;  // where it opens; empty: where the toolkit puts it
  std::vector<FileFilter> filters;
};

// What the dialog gave: nothing when cancelled; an accepted dialog whose
// choice has no local path (a remote location) gives no paths.
struct DialogAnswer {
  bool accepted = false;
  std::vector<std::string> paths;
};

// The toolkit side. Calls come on the main loop's thread and so does `done`.
class ShellCalls {
 public:
  virtual ~ShellCalls() = default;
  virtual void show_file_dialog(const FileDialog& dialog, std::function<void(DialogAnswer)> done) = 0;
  // { width, height, x, y, scaleFactor } of the main window, or null without one.
  virtual nlohmann::ordered_json window_facts() = 0;
  // Watches exactly these files (canonical paths) for changes by other programs, each change
  // reported as the event `file-changed` with the path; an empty list stops watching.
  virtual void watch_files(const std::vector<std::string>& canonical) { (void)canonical; }
};

// The request each command makes of the toolkit, from checked arguments. A `defaultPath`
// (the document's file) opens the dialog in that file's folder only when the file is one the
// user selected: a page cannot make the dialog show a folder it names on its own.
FileDialog open_dialog_request(const HostState& state, const Args& args);
FileDialog save_dialog_request(const HostState& state, const Args& args);

void cmd_open_dialog(HostState& state, const Args& args, Responder respond);
void cmd_choose_save_path(HostState& state, const Args& args, Responder respond);
Reply cmd_window_facts(HostState& state, const Args& args);
// The open documents' files to watch: only selected files are watched (others are left out
// silently), in their resolved form, which is also what the change events name.
Reply cmd_watch_files(HostState& state, const Args& args);

}  // namespace lumora
