#pragma once
// The state objects every command may reach. Each has its own mutex inside;
// no command holds two of them at once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compact.h"
#include "grants.h"
#include "index_store.h"
#include "journal.h"
#include "menu_model.h"
#include "staged_save.h"
#include "updater.h"

namespace lumora {

class ShellCalls;

struct HostState {
  AllowList allow_list;
  std::shared_ptr<FileGrants> grants;  // set by the start-up hook
  CompactStore compact;
  ChunkedSaveStore save_store;
  JournalStore journals;               // unsaved changes of the open documents
  IndexStore indexed;                  // the open indexed documents (files too large for the page)
  UpdateState update;
  UpdaterSetup updater;                // set by the start-up hook; read-only afterwards
  std::vector<std::string> args;       // process arguments after the program name
  std::optional<std::string> file_arg; // the positional `file`, when the command line matched
  bool exit_requested = false;         // set by exit_application; the shell ends the loop
  MenuInstaller install_menu;          // set by the shell once its menu bar exists
  ShellCalls* shell = nullptr;         // dialogs and window facts; set by the GTK shell
  // Sends a host event to the page from any thread (the shell delivers it on its loop); unset
  // without a window, and an event that cannot be delivered is dropped.
  std::function<void(const std::string& name, const nlohmann::ordered_json& payload)> post_event;
};

}  // namespace lumora
