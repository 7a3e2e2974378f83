#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (run as root, or with sudo available).
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache make
  libcurl4-openssl-dev libssl-dev libre2-dev libgumbo-dev nlohmann-json3-dev
  libzip-dev zipcmp zipmerge ziptool libfmt-dev libcpp-httplib-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev gnome-keyring dbus-daemon at-spi2-core python3-pyatspi python3-dbus python3-gi
  clang-19 libclang-rt-19-dev
  g++-mingw-w64-x86-64-posix wine64
  fonts-noto-cjk xvfb xauth imagemagick xdotool xclip libx11-dev libxdamage-dev
  wget zip unzip ca-certificates curl jq
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
