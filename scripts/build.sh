#!/usr/bin/env bash
# Configures and builds into build/ (the executable is build/lumora).
# LUMORA_WERROR=ON (set by scripts/test.sh) turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DLUMORA_WERROR="${LUMORA_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
