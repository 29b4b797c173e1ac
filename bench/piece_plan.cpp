// bench_piece_plan: the host's cut plan for a piecewise load (scan_json_pieces)
// against reading the same bytes once and validating their UTF-8, the floor
// any scan pays. Both start from the file in memory; the plan of the mapped
// file (what the command does: its UTF-8 checked beside the walk) is timed
// as well, the file in the page cache.
//
//   bench_piece_plan FILE [--runs N]
#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json_pieces.h"

using namespace lumora;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--runs N]\n", argv[0]);
    return 2;
  }
  int runs = 3;
  for (int i = 2; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool lines = std::string(argv[1]).ends_with(".jsonl");
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::vector<double> floor, plan, mapped;
  size_t pieces = 0;
  for (int r = 0; r < runs; r++) {
    auto t0 = std::chrono::steady_clock::now();
    volatile bool ok = simdjson::validate_utf8(bytes.data(), bytes.size());
    (void)ok;
    auto t1 = std::chrono::steady_clock::now();
    PiecePlan p = plan_pieces(bytes, lines ? ValueLayout::Lines : ValueLayout::Stream);
    auto t2 = std::chrono::steady_clock::now();
    pieces = p.begins.size();
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    auto t3 = std::chrono::steady_clock::now();
    Result<PiecePlan> f = plan_file(fd, bytes.size(), lines);
    auto t4 = std::chrono::steady_clock::now();
    ::close(fd);
    if (!f || f.value().begins != p.begins) {
      std::fprintf(stderr, "the plan of the mapped file differs\n");
      return 1;
    }
    floor.push_back(ms(t0, t1));
    plan.push_back(ms(t1, t2));
    mapped.push_back(ms(t3, t4));
  }
  std::sort(mapped.begin(), mapped.end());
  std::sort(floor.begin(), floor.end());
  std::sort(plan.begin(), plan.end());
  const double mb = double(bytes.size()) / 1e6;
  const double f = floor[floor.size() / 2], p = plan[plan.size() / 2], m = mapped[mapped.size() / 2];
  std::printf("%s (%.0f MB), medians of %d runs: UTF-8 check %.0f ms, cut plan %.0f ms (%.2f GB/s, %.2f x the UTF-8 check, %zu pieces),"
              " cut plan of the mapped file %.0f ms (%.2f GB/s)\n",
              argv[1], mb, runs, f, p, mb / p, p / f, pieces, m, mb / m);  // MB per ms: GB/s
}
