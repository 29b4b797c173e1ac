#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the tests) need,
# but only those that are missing, then the pinned npm packages the UI embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake g++ make pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libsimdjson-dev nlohmann-json3-dev
          libacl1-dev libpcre2-dev zlib1g-dev libcurl4-openssl-dev libsodium-dev libgtest-dev fonts-noto-color-emoji librsvg2-bin)
# Node and npm: the build embeds a library from node_modules, the tests run on node.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(xvfb xauth xdotool webkit2gtk-driver acl jq python3-gi gir1.2-gtk-3.0 dbus-daemon
             desktop-file-utils shared-mime-info dpkg-dev lintian clang libclang-rt-14-dev minisign python3
             python3-pyatspi at-spi2-core)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages exactly as package-lock.json pins them (checked against its integrity
# hashes), without install scripts; again only when node_modules is missing or older than
# the lockfile. Nothing is fetched when the app runs: the build embeds what is installed here.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "Installing npm packages (npm ci)"
  npm ci --ignore-scripts --no-audit --no-fund
fi
