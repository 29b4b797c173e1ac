// The indexed document on a generated record file: index build speed and
// memory, search against grep -c of the same file, and simdjson's DOM parse
// against the index build on the same bytes in memory.
//
//   build/bench_index [GiB=2] [file=/tmp/lumora-index-bench.json] [--keep]
//
// The file is generated when missing and removed afterwards unless --keep.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "index_search.h"
#include "json_index.h"
#include "json_scan.h"
#include "piece_table.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;

// Seconds on the steady clock from a until now, so a change of the system time cannot distort a
// figure.
static double secs(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// Everything in a record follows from i, so the same number gives the same text in the file and in
// the in-memory document. For i = 7 the name is "user hotel 55433" (7 * 7919 % 100000), active is
// true, the score 1.000000 and the zip 10007.
static std::string record(uint64_t i) {
  static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  // The word xylophonist occurs in record 777777 alone, so a file that ends earlier has no match
  // for it. The accented letter is written as an escape of six ASCII characters. A common word can
  // occur several times in one record: i = 2 has charlie in the name and in the first tag.
  std::string s = "  {\"id\": " + std::to_string(i) + ", \"name\": \"user " + words[i % 8] + " " +
                  std::to_string(i * 7919 % 100000) + "\", \"email\": \"u" + std::to_string(i) +
                  "@example.org\", \"active\": " + (i % 3 ? "true" : "false") + ", \"score\": " +
                  std::to_string(double(i % 1000) / 7.0) + ", \"tags\": [\"" + words[i % 5] + "\", \"" +
                  words[(i / 5) % 8] + "\"], \"address\": {\"city\": \"City " + std::to_string(i % 977) +
                  "\", \"zip\": \"" + std::to_string(10000 + i % 89999) + "\"}, \"note\": \"caf\\u00e9 " +
                  (i == 777777 ? "xylophonist" : "plain") + " text\"}";
  return s;
}

// Writes one array with a record per line, gathered in a buffer that goes to the file whenever it
// passes 4 MiB.
static void generate(const std::string& path, uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::string buf = "[\n";
  uint64_t written = 0;
  // Text still in the buffer counts towards the size, so the loop overshoots bytes by less than
  // one record and its separator; the closing bracket comes on top.
  for (uint64_t i = 0; written + buf.size() < bytes; ++i) {
    if (i) buf += ",\n";
    buf += record(i);
    if (buf.size() > (1 << 22)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      written += buf.size();
      buf.clear();
    }
  }
  buf += "\n]\n";
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
}

// The time runs from starting the shell until pclose has waited for it to exit, so it covers the
// whole command. Only the first line of output is read, at most 255 characters with its newline
// kept; without output, *out stays as it was.
static double timed_shell(const std::string& cmd, std::string* out) {
  auto t = Clock::now();
  std::FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {};
  if (p && std::fgets(line, sizeof line, p) && out) *out = line;
  if (p) pclose(p);
  return secs(t);
}

// RssAnon leaves out the pages of the mapped file, which would otherwise swamp the index's own
// memory. The value after the label is in kB; without the label the result is 0.
static long rss_anon_kib() {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = 0;
  while (in >> k) {
    if (k == "RssAnon:") {
      in >> v;
      return v;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  double gib = argc > 1 ? std::atof(argv[1]) : 2.0;
  std::string path = argc > 2 ? argv[2] : "/tmp/lumora-index-bench.json";
  // The flag counts only as the third argument, so the size and the file must be given before it.
  bool keep = argc > 3 && std::string(argv[3]) == "--keep";
  // A readable file at this path is used as it stands, and the size argument then has no effect.
  if (access(path.c_str(), R_OK) != 0) {
    auto t = Clock::now();
    generate(path, uint64_t(gib * double(1ull << 30)));
    std::printf("generated %s in %.1f s\n", path.c_str(), secs(t));
  }
  // Warm the page cache for both sides alike.
  timed_shell("cat '" + path + "' > /dev/null", nullptr);

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Taken before the first index exists, so that the growth printed later starts from a process
  // without one.
  long anon_before = rss_anon_kib();
  // Baseline in the same run: the scan of the whole text on one thread.
  auto one_thread = [&] {
    auto again = DocumentBytes::map_file(fd);
    IndexOptions o;
    o.scan_threads = 1;
    if (const char* span = std::getenv("LUMORA_INDEX_SPAN")) o.span = uint32_t(std::atoi(span));
    auto tb = Clock::now();
    auto ix = JsonIndex::build(std::move(again.value()), o);
    return std::make_pair(secs(tb), std::move(ix));
  };
  auto [one_s, one_ix] = one_thread();
  auto t = Clock::now();
  auto bytes = DocumentBytes::map_file(fd);
  close(fd);
  // Read here because the next build moves the bytes away.
  const double size = double(bytes.value().size());
  IndexOptions options;
  // The same override as in one_thread: with different spans, the time ratio and same_index would
  // compare indexes built to different settings.
  if (const char* span = std::getenv("LUMORA_INDEX_SPAN")) options.span = uint32_t(std::atoi(span));
  auto built = JsonIndex::build(std::move(bytes.value()), options);
  double build_s = secs(t);
  if (!built) {
    std::printf("build failed: %s\n", built.error().c_str());
    return 1;
  }
  const JsonIndex& ix = *built.value();
  std::printf("span %u bytes\n", ix.span());
  std::printf("file %.2f GiB; index build on one thread %.3f s = %.2f GB/s (UTF-8 check on %u more)\n",
              size / double(1ull << 30), one_s, size / one_s / 1e9, options.utf8_threads);
  std::printf("index build in stretches of %lu MiB on %u threads %.3f s = %.2f GB/s; ratio to one thread %.2f; same index: %s\n",
              (unsigned long)(options.stretch_bytes >> 20), json_scan::worker_count(~uint64_t(0)), build_s,
              size / build_s / 1e9, build_s / one_s,
              one_ix && one_ix.value()->same_index(ix) ? "yes" : "NO");
  // Drops the baseline's index once it has been compared, so that one index is left in memory when
  // the growth is measured in the next statement.
  one_ix = fail("released");
  std::printf("index memory %.1f MiB = %.3f %% of the file (%lu wide containers, %lu marks); anon RSS growth %.1f MiB\n",
              double(ix.memory()) / 1048576.0, 100.0 * double(ix.memory()) / size, (unsigned long)ix.wide_containers(),
              (unsigned long)ix.marks(), double(rss_anon_kib() - anon_before) / 1024.0);

  // The sampling below needs more than 100 records: count is unsigned, and count - 100 serves as
  // the modulus.
  uint64_t count = ix.child_count(ix.root()).value();
  {
    // Pages of 100 rows at random places, and the path of a value in each.
    uint64_t seed = 12345;
    t = Clock::now();
    for (int k = 0; k < 2000; ++k) {
      // The fixed seed makes repeated runs on one file visit the same places. The shift drops the
      // low bits, which repeat quickly in a generator modulo 2^64. The start is at most count -
      // 101, so the page of 100 rows lies within the array.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      uint64_t from = (seed >> 20) % (count - 100);
      auto page = ix.children(ix.root(), from, from + 100);
      (void)ix.path_of(page.value()[50].offset);
    }
    std::printf("a page of 100 rows and one path at a random place: %.1f us\n", secs(t) / 2000 * 1e6);
  }
  t = Clock::now();
  auto last = ix.children(ix.root(), count - 100, count);
  std::printf("last 100 rows of %lu: %.3f ms; path of the last: %s\n", (unsigned long)count, secs(t) * 1e3,
              ix.path_of(last.value().back().offset).value().c_str());

  for (unsigned threads : {2u, 8u})
  for (const char* word : {"xylophonist", "charlie"}) {
    std::string grep_out;
    double grep_s = timed_shell("grep -c " + std::string(word) + " '" + path + "'", &grep_out);
    SearchControl control;
    t = Clock::now();
    SearchOptions so;
    so.threads = threads;
    auto m = search_index(ix, word, so, control);
    double s = secs(t);
    // grep -c counts lines, not occurrences, so the two counts can differ for charlie. The substr
    // cuts the newline that timed_shell kept; for empty output size() - 1 wraps to the largest
    // value and substr returns the empty text.
    std::printf("%u threads: search '%s': %lu matches in %.3f s; grep -c: %s lines in %.3f s; ratio %.2f\n", threads, word,
                (unsigned long)m.value().size(), s, grep_out.substr(0, grep_out.size() - 1).c_str(), grep_s,
                s / grep_s);
  }
  SearchOptions re;
  re.regex = true;
  SearchControl control;
  t = Clock::now();
  // The class with its plus matches "phon", so the pattern covers the same word as the plain
  // search, here with the default options apart from regex.
  auto m = search_index(ix, "xylo[a-z]+ist", re, control);
  std::printf("regex 'xylo[a-z]+ist': %lu matches in %.3f s\n", (unsigned long)m.value().size(), secs(t));

  // One value edited (same length, so cmp can count the bytes that differ)
  // and saved through the staged save, against cp and sync of the file.
  {
    std::string out = path + ".saved";
    std::string copy = path + ".copy";
    // The sync is part of the timed command, so writing the copy out counts; the save below is
    // timed with a sync of its own.
    double cp_s = timed_shell("cp '" + path + "' '" + copy + "' && sync", nullptr);
    unlink(copy.c_str());
    // Flushes what is still pending, so that the timed save does not pay for it.
    timed_shell("sync", nullptr);
    auto rec = ix.children(ix.root(), count / 2, count / 2 + 1).value().at(0);
    auto id = ix.children(rec.offset, 0, 1).value().at(0);
    // As many nines as the id has digits, so the file keeps its length and the value stays a valid
    // number.
    std::string edited(id.text.size(), '9');
    t = Clock::now();
    PieceTable pt(ix.bytes());
    auto ok = edit_value(pt, ix, rec.offset, 0, edited);
    auto saved = save_pieces(pt, out);
    timed_shell("sync", nullptr);
    double save_s = secs(t);
    std::string differing;
    // cmp -l prints a line per differing byte. An id of 4912000 becomes 9999999 and gives 6, since
    // its one 9 is unchanged.
    timed_shell("cmp -l '" + path + "' '" + out + "' | wc -l", &differing);
    std::printf("edit + save %.2f s (%s); cp + sync %.2f s; ratio %.2f; cmp -l: %s bytes differ (edit of %zu bytes)\n",
                save_s, ok && saved ? "ok" : "failed", cp_s, save_s / cp_s,
                differing.substr(0, differing.size() - 1).c_str(), edited.size());
    unlink(out.c_str());
  }

  // The same bytes in memory, 256 MiB of records: simdjson's DOM parse
  // against the index build (UTF-8 check on the scanning thread for both).
  std::string doc = "[";
  for (uint64_t i = 0; doc.size() < (256u << 20); ++i) doc += (i ? ",\n" : "") + record(i);
  doc += "]";
  simdjson::dom::parser parser;
  // Copied before the clock starts, since simdjson wants spare bytes behind the input; what the
  // parser itself allocates on this first parse is still timed.
  simdjson::padded_string padded(doc);
  t = Clock::now();
  auto parsed = parser.parse(padded);
  double simd_s = secs(t);
  IndexOptions one;
  one.utf8_threads = 0;
  one.scan_threads = 1;
  t = Clock::now();
  auto mem_ix = JsonIndex::build(DocumentBytes::copy_of(doc), one);
  double own_s = secs(t);
  std::printf("256 MiB in memory, one thread: simdjson DOM %.2f GB/s (%s), index build %.2f GB/s%s\n",
              double(doc.size()) / simd_s / 1e9, parsed.error() ? "failed" : "ok", double(doc.size()) / own_s / 1e9,
              mem_ix ? "" : "failed");
  if (!keep) unlink(path.c_str());
  return 0;
}
