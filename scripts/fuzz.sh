#!/usr/bin/env bash
# Runs the host's JSON reader fuzz target for longer than the test run does:
#   scripts/fuzz.sh [SECONDS]   (default 600)
# It builds first (the target needs clang; scripts/setup.sh --test installs
# it). The corpus grows in build/fuzz-corpus and is kept between runs; a
# crashing input is written to build/fuzz-corpus/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
scripts/build.sh
test -x build/fuzz/json_reader_fuzz || { echo "no fuzz target: is clang++ installed?" >&2; exit 1; }
mkdir -p build/fuzz-corpus/crashes
exec build/fuzz/json_reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz-corpus/crashes/ build/fuzz-corpus tests/data/json-test-suite/test_parsing
