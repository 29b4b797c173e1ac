// bench_compact_parse: the host's compact parse against simdjson's
// validating DOM parse of the same bytes, and the memory of the compact
// parse command relative to the file size.
//
//   bench_compact_parse FILE [--runs N]   both parses, then the command in a child
//   bench_compact_parse FILE --only-compact   the command alone: time, peak RSS
//
// Fairness: both parses start from bytes already in memory with their padding
// (reading the file is outside both timings); each timing includes the
// parser's own allocations, because the command allocates its output anew
// every time and simdjson allocates its tape on a first parse. A second
// figure reuses simdjson's parser ("warm"), which favours simdjson. The
// compact parse rewrites the bytes in place, so it allocates nothing while
// timed; its loading (into a memory file) is outside, like padded_string.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "compact.h"
#include "grants.h"
#include "host_state.h"
#include "json_reader.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string read_all(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    std::exit(2);
  }
  std::string s;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

double gb_per_s(size_t bytes, double s) { return double(bytes) / s / 1e9; }

// The command path a real call takes: grant check, metadata, read, compact
// parse, store, then the hand-over of the bytes.
int only_compact(const char* path) {
  HostState state;
  Result<std::string> canonical = grant_path(path);
  if (!canonical) {
    std::fprintf(stderr, "%s\n", canonical.error().c_str());
    return 2;
  }
  state.grants = std::make_shared<FileGrants>(std::deque<std::string>{canonical.value()},
                                              "/nonexistent/selected-files.grants");
  struct stat st;
  ::stat(path, &st);

  auto t0 = Clock::now();
  Reply r = cmd_parse_json_compact(state, Args{{"path", path}});
  double parse_s = seconds_since(t0);
  if (r.is_error()) {
    std::fprintf(stderr, "parse_json_compact: %s\n", r.error.c_str());
    return 1;
  }
  Reply bytes = cmd_get_compact_bytes(state, Args::object());
  double total_s = seconds_since(t0);
  if (bytes.is_error()) {
    std::fprintf(stderr, "get_compact_bytes: %s\n", bytes.error.c_str());
    return 1;
  }
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  double peak = double(ru.ru_maxrss) * 1024.0;
  std::printf("command  parse_json_compact %.3f s (file read included), with get_compact_bytes %.3f s\n",
              parse_s, total_s);
  std::printf("command  file %lld bytes, compact %llu bytes, result %s\n", (long long)st.st_size,
              (unsigned long long)bytes.length, r.json.dump().c_str());
  std::printf("command  peak RSS %.0f MB = %.2f x file size (target <= 2.2)\n", peak / 1e6,
              peak / double(st.st_size));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--runs N | --only-compact]\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  int runs = 3;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--only-compact")) return only_compact(path);
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }

  const std::string file = read_all(path);
  std::printf("file     %s, %zu bytes\n", path, file.size());
  std::printf("simdjson implementation: %s\n",
              simdjson::get_active_implementation()->name().c_str());

  // simdjson: a fresh parser for the first ("cold") run, then the same one.
  double sj_cold = 0, sj_warm = 1e99;
  {
    simdjson::padded_string padded(file);
    simdjson::dom::parser parser;
    for (int i = 0; i <= runs; ++i) {
      auto t0 = Clock::now();
      simdjson::dom::element doc;
      simdjson::error_code err = parser.parse(padded.data(), padded.size(), false).get(doc);
      double s = seconds_since(t0);
      if (err) {
        std::printf("simdjson: %s\n", simdjson::error_message(err));
        break;
      }
      if (i == 0) sj_cold = s;
      else sj_warm = std::min(sj_warm, s);
    }
  }

  // The compact parse rewrites its input where it lies, so every run loads
  // the bytes anew (outside the timing), as simdjson's padded copy is.
  double lm_first = 0, lm_best = 1e99;
  uint64_t compact_size = 0;
  for (int i = 0; i <= runs; ++i) {
    Result<CompactInput> input = CompactInput::from_bytes(file);
    if (!input) {
      std::printf("compact: %s\n", input.error().c_str());
      return 1;
    }
    auto t0 = Clock::now();
    Result<CompactDocument> doc = std::move(input.value()).compact(path);
    double s = seconds_since(t0);
    if (!doc) {
      std::printf("compact: %s\n", doc.error().c_str());
      return 1;
    }
    compact_size = doc.value().bytes.size();
    if (i == 0) lm_first = s;
    lm_best = std::min(lm_best, s);
  }

  std::printf("compact  first %.3f s, best of %d %.3f s (%.2f GB/s), output %llu bytes\n", lm_first,
              runs + 1, lm_best, gb_per_s(file.size(), lm_best), (unsigned long long)compact_size);
  if (sj_cold > 0) {
    std::printf("simdjson cold %.3f s (%.2f GB/s), warm best of %d %.3f s (%.2f GB/s)\n", sj_cold,
                gb_per_s(file.size(), sj_cold), runs, sj_warm, gb_per_s(file.size(), sj_warm));
    std::printf("ratio    compact best / simdjson cold = %.2f x, compact best / simdjson warm = %.2f x "
                "(target <= 1.5)\n",
                lm_best / sj_cold, lm_best / sj_warm);
  }
  std::fflush(stdout);

  // The command's memory, measured in a fresh process.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/proc/self/exe", argv[0], path, "--only-compact", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
