#!/usr/bin/env bash
# Installs what is missing, builds (warnings are errors), and runs every test:
# host (CTest, with a short fuzz run when clang is there), the pure UI modules
# (node --test), and the real app under Xvfb over WebDriver. In CI (CI=true)
# the host tests run once more under AddressSanitizer and UBSan.
#   --sanitize   only the host tests under the sanitizers, built in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

sanitized_host_tests() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON -DLUMORA_WERROR=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
  # Any finding fails the test that made it; leaks count as findings.
  (cd build-asan &&
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j"$(nproc)")
}

if [[ "${1:-}" == "--sanitize" ]]; then
  sanitized_host_tests
  exit 0
fi
LUMORA_WERROR=ON scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
if [[ "${CI:-}" == "true" ]]; then sanitized_host_tests; fi
# JSON.rawJSON and the reviver's source text (exact numbers) are behind this flag in Node 20.
node --test --harmony-json-parse-with-source tests/core/
# Bounded, so a hung app cannot hold the run for long (a clean run takes a fraction of this).
timeout 3600 xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 tests/e2e/
