#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: host (CTest), the
# pure UI modules (node --test), and the real app under Xvfb over WebDriver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
# JSON.rawJSON and the reviver's source text (exact numbers) are behind this flag in Node 20.
node --test --harmony-json-parse-with-source tests/core/
# Bounded, so a hung app cannot hold the run for long.
timeout 1800 xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 tests/e2e/
