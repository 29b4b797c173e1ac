#!/usr/bin/env bash
# Runs a host fuzz target for longer than the test run does:
#   scripts/fuzz.sh [SECONDS] [TARGET]   (default 600 s, json_reader; or csv_export)
# It builds first (the targets need clang; scripts/setup.sh --test installs
# it). The corpus grows in build/fuzz-corpus (json_reader) or
# build/fuzz-corpus-csv (csv_export) and is kept between runs; a crashing
# input is written to build/fuzz-corpus/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
target="${2:-json_reader}"
case "$target" in
  json_reader) corpus=build/fuzz-corpus rss=2048 ;;
  csv_export) corpus=build/fuzz-corpus-csv rss=1000 ;;
  *) echo "unknown fuzz target: $target (json_reader or csv_export)" >&2; exit 2 ;;
esac
scripts/build.sh
test -x "build/fuzz/${target}_fuzz" || { echo "no fuzz target: is clang++ installed?" >&2; exit 1; }
mkdir -p "$corpus" build/fuzz-corpus/crashes
exec "build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss" -print_final_stats=1 \
  -artifact_prefix=build/fuzz-corpus/crashes/ "$corpus" tests/data/json-test-suite/test_parsing
