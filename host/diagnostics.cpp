#include "diagnostics.h"

#include <cstdio>

#include "host_state.h"
#include "staged_save.h"
#include "text_class.h"

namespace lumora {
namespace {

// Where the authority of an address starting at `from` ends: a path, query, fragment,
// blank, quote, angle bracket or control ends it.
size_t authority_end(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F || std::string_view("/?#\"'<>").find(static_cast<char>(c)) != std::string_view::npos)
      break;
    ++i;
  }
  return i;
}

// Addresses lose their user part ("https://user:secret@host/" → "https://host/"): a password
// written into an address must not reach a log that is sent with bug reports.
std::string without_user_info(std::string_view text) {
  std::string out;
  size_t done = 0;
  for (size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", done)) {
    const size_t start = mark + 3;
    const size_t end = authority_end(text, start);
    const size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(done, start - done));
    done = at == std::string_view::npos ? start : start + at + 1;
  }
  out.append(text.substr(done));
  return out;
}

// Controls and line or paragraph separators become a blank, so a text can never start a
// line of its own; invisible format characters go.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_utf8(text, i, c);
    const bool format = c > 0x9F && c != 0x2028 && c != 0x2029;
    if (!is_control_or_format(c)) out.append(text.substr(i, n));
    else if (!format) out += ' ';
    i += n;
  }
  return out;
}

}  // namespace

std::string_view cut_chars(std::string_view text, size_t max_chars) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return text.substr(0, i);
}

std::string diagnostic_line(std::string_view event) {
  const std::string text = utf8_lossy(event);
  std::string line = "LM-DIAG ";
  line += one_line(without_user_info(cut_chars(text, 1500)));
  line += '\n';
  return line;
}

Reply cmd_exit_application(HostState& state, const Args&) {
  state.exit_requested = true;
  return Reply::nothing();
}

Reply cmd_diagnostic_event(HostState&, const Args& args) {
  std::string line = diagnostic_line(args["event"].get_ref<const std::string&>());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return Reply::nothing();
}

Reply cmd_graphics_mode(HostState&, const Args&) { return Reply::value("standard"); }

}  // namespace lumora
