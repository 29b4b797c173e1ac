#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app (optionally on FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/lumora "$@"
