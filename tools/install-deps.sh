#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Does nothing when all
# are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang lld git python3
  liblua5.1-0-dev
  libvorbis-dev
  libopenal-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libsdl2-dev
  libstb-dev
  libjpeg-dev
  fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev # a benchmark's peer (bench/gui), not linked into the engine or the game
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  libbox2d-dev libchipmunk-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
