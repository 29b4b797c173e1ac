/*
 * Reads the start arguments, turns a file URI into a local path, and decides whether a path can be
 * opened, wording the refusal in German if not. The functions share no state. A path is judged by
 * its supported type first and by stat second, so an unsupported one is refused without touching
 * the file system.
 */
#include "cli.h"

#include <sys/stat.h>

#include <cerrno>

#include "grants.h"
#include "host_error.h"
#include "staged_save.h"
#include "user_file.h"

namespace lumora {
namespace {

// A path without a last component is shown whole. File names on Linux are bytes that need not be
// UTF-8, hence the lossy conversion before display.
std::string unopenable_text(const std::string& path, const std::string& reason) {
  std::string name(split_path(path).name);
  return "Datei „" + utf8_lossy(name.empty() ? path : name) + "“ kann nicht geöffnet werden: " + reason;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine cl;
  std::vector<std::string> positionals;
  // An unknown option or a second positional leaves file unset, while the flags found still count.
  // A lone "-" is a positional.
  bool matched = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    cl.args.push_back(a);
    if (a == "--help" || a == "-h") cl.help = true;
    else if (a == "--version" || a == "-V") cl.version = true;
    else if (a == "--automation") cl.automation = true;
    else if (a.size() > 1 && a[0] == '-') matched = false;  // an option we do not know
    else positionals.push_back(a);
  }
  if (matched && positionals.size() == 1) cl.file = positionals[0];
  return cl;
}

std::string usage_text() {
  return "Usage: lumora [OPTIONS] [FILE]\n"
         "\n"
         "Opens FILE (.json, .jsonl, .ndjson, .geojson, .txt) in Lumora/Editor.\n"
         "\n"
         "Options:\n"
         "  -h, --help      Show this help and exit\n"
         "  -V, --version   Show the version and exit\n"
         "      --automation  Allow a WebDriver session to drive the window\n";
}

std::optional<std::string> local_path_from_uri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.rfind(scheme, 0) != 0) return {};
  std::string rest = uri.substr(scheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return {};
  std::string host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  std::string encoded = rest.substr(slash);
  // Cut before decoding, so that %3F and %23 in a file name survive as ? and #.
  size_t cut = encoded.find_first_of("?#");
  if (cut != std::string::npos) encoded.resize(cut);
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // A percent sign without two hex digits behind it is kept literally, which also keeps stoi
    // from throwing.
    if (encoded[i] == '%' && i + 2 < encoded.size() && isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
        isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
      path += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += encoded[i];
    }
  }
  if (path.empty()) return {};
  return path;
}

std::string unopenable_file_text(const std::string& path, int err) {
  return unopenable_text(path, os_error_text(err));
}

std::string unopenable_file_text(const std::string& path) {
  if (!is_supported_file(path)) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unopenable_file_text(path, errno);
  if (!S_ISREG(st.st_mode)) return unopenable_text(path, std::string(error_text(HostError::NotRegularFile)));
  return {};
}

// stat follows links, so a link to a regular file passes.
bool openable_file(const std::string& path) {
  struct stat st {};
  return is_supported_file(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace lumora
