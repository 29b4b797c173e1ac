#pragma once
// The command line: one optional positional `file`, --help, --version and
// --automation (driven by WebDriver).
#include <optional>
#include <string>
#include <vector>

namespace lumora {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool automation = false;
  std::optional<std::string> file;  // set only when the arguments matched the configured shape
  std::vector<std::string> args;    // every argument after the program name
};

CommandLine parse_command_line(int argc, const char* const* argv);
std::string usage_text();

// A local path from a URI the desktop asked us to open: file URIs with no host
// or "localhost" only.
std::optional<std::string> local_path_from_uri(const std::string& uri);

// A dropped or desktop-opened path is taken when its type is supported and it
// names an existing regular file.
bool openable_file(const std::string& path);

// Why a path of a supported type that the user asked to open (at start, from a second launch
// or from the desktop) cannot be opened, naming its file name: empty when it can be opened or
// is of no supported type. Only what the file system says about the path itself is checked;
// reading it is the loader's business.
std::string unopenable_file_text(const std::string& path);
// The same text for a path whose metadata could not be read with `err`.
std::string unopenable_file_text(const std::string& path, int err);

}  // namespace lumora
