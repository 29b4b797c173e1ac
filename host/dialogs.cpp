#include "dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "grants.h"
#include "host_state.h"
#include "staged_save.h"

namespace lumora {
namespace {

struct DialogTexts {
  const char* open_title;
  const char* open;
  const char* save_title;
  const char* save;
  const char* cancel;
};

constexpr DialogTexts kGerman{"Datei öffnen", "_Öffnen", "Speichern unter", "_Speichern", "_Abbrechen"};
constexpr DialogTexts kEnglish{"Open File", "_Open", "Save As", "_Save", "_Cancel"};

const DialogTexts& texts_for(Language language) { return language == Language::English ? kEnglish : kGerman; }

std::vector<FileFilter> filters_arg(const Args& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end()) return filters;
  for (const auto& f : *it) {
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) filter.extensions.push_back(e.get<std::string>());
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The folder of `defaultPath` when it names a selected file, in resolved form; else "".
std::string selected_folder(const HostState& state, const Args& args) {
  auto it = args.find("defaultPath");
  if (it == args.end() || !state.grants) return {};
  const std::string path = it->get<std::string>();
  if (split_path(path).parent.empty()) return {};  // a bare name: no folder to open in
  auto file = state.grants->selected_file(path);
  if (!file) return {};
  std::string folder(split_path(file.value()).parent);
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

constexpr const char* kNoWindow = "Kein Fenster für den Dialog";

// The dialog answers from the toolkit's callback, where nothing may be thrown
// through; a fault answers the command instead.
template <class F>
std::function<void(DialogAnswer)> answering(std::shared_ptr<Responder> respond, F finish) {
  return [respond, finish](DialogAnswer answer) {
    try {
      (*respond)(finish(std::move(answer)));
    } catch (const std::exception& e) {
      (*respond)(Reply::failure(internal_error_text(respond->command(), e.what())));
    }
  };
}

}  // namespace

Language language_arg(const Args& args) {
  auto it = args.find("language");
  return it != args.end() && *it == "en" ? Language::English : Language::German;
}

FileDialog open_dialog_request(const HostState& state, const Args& args) {
  const DialogTexts& t = texts_for(language_arg(args));
  FileDialog d;
  d.mode = FileDialog::Mode::Open;
  d.title = args.contains("title") ? args["title"].get<std::string>() : t.open_title;
  d.accept_label = t.open;
  d.cancel_label = t.cancel;
  d.multiple = args.contains("multiple") && args["multiple"].get<bool>();
  d.current_folder = selected_folder(state, args);
  d.filters = filters_arg(args);
  return d;
}

FileDialog save_dialog_request(const HostState& state, const Args& args) {
  const DialogTexts& t = texts_for(language_arg(args));
  FileDialog d;
  d.mode = FileDialog::Mode::Save;
  d.title = t.save_title;
  d.accept_label = t.save;
  d.cancel_label = t.cancel;
  d.current_name = suggested_save_name(args["defaultPath"].get<std::string>());
  d.current_folder = selected_folder(state, args);
  d.filters = filters_arg(args);
  return d;
}

// Every chosen file joins the allow-list (and so the grants); answers a path,
// a list of paths with `multiple`, or null when nothing was chosen.
void cmd_open_dialog(HostState& state, const Args& args, Responder respond) {
  if (!state.shell) return respond(Reply::failure(kNoWindow));
  FileDialog request = open_dialog_request(state, args);
  const bool multiple = request.multiple;
  auto finish = [&state, multiple](DialogAnswer answer) {
    nlohmann::ordered_json chosen = nlohmann::ordered_json::array();
    for (const std::string& path : answer.paths)
      if (state.allow_list.add(path)) chosen.push_back(utf8_lossy(path));
    if (chosen.empty()) return Reply::nothing();
    return Reply::value(multiple ? chosen : chosen[0]);
  };
  state.shell->show_file_dialog(request, answering(std::make_shared<Responder>(std::move(respond)), finish));
}

void cmd_choose_save_path(HostState& state, const Args& args, Responder respond) {
  if (!state.shell) return respond(Reply::failure(kNoWindow));
  auto finish = [&state](DialogAnswer answer) {
    if (!answer.accepted) return Reply::nothing();
    if (answer.paths.empty()) return Reply::failure("Der gewählte Ort ist keine lokale Datei");
    return accept_save_choice(state, answer.paths.front());
  };
  state.shell->show_file_dialog(save_dialog_request(state, args),
                                answering(std::make_shared<Responder>(std::move(respond)), finish));
}

Reply cmd_window_facts(HostState& state, const Args&) {
  return Reply::value(state.shell ? state.shell->window_facts() : nlohmann::ordered_json(nullptr));
}

Reply cmd_watch_files(HostState& state, const Args& args) {
  std::vector<std::string> watched;
  if (state.grants) {
    for (const auto& p : args["paths"]) {
      auto file = state.grants->selected_file(p.get<std::string>());
      if (file && std::find(watched.begin(), watched.end(), file.value()) == watched.end())
        watched.push_back(file.value());
    }
  }
  if (state.shell) state.shell->watch_files(watched);
  return Reply::nothing();
}

}  // namespace lumora
