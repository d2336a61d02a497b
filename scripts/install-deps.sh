#!/usr/bin/env bash
# Installs the Debian packages KORVO needs to build, run and test, and only the
# ones that are missing, so running it again on a prepared machine does nothing.
# Usage: scripts/install-deps.sh [--test]   (--test adds the packages the tests use)
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libsqlite3-dev zlib1g-dev libboost-dev nlohmann-json3-dev libicu-dev
  libzip-dev libqrcodegencpp-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libharfbuzz-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 sqlite3 unzip
  xvfb xauth xdotool poppler-utils zbar-tools librsvg2-bin
  libxml2-utils libsaxonhe-java default-jre-headless
  desktop-file-utils appstream lintian
  chromium
  clang-14 libclang-rt-14-dev clang-format clang-tidy
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
  # Node.js may come from another source than Debian; only a machine without
  # any node gets Debian's.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    wanted+=(nodejs npm)
  fi
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
