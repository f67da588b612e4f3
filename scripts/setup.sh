#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need. Idempotent: runs
# apt-get update and install only when something is missing.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ clang lld pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libexpat1-dev libicu-dev libsqlite3-dev libfreetype-dev fonts-dejavu-core
  libcurl4-openssl-dev libyajl-dev libmbedtls-dev
  libsdl2-dev liblua5.3-dev lua5.3 libdw-dev libboost-context-dev libboost-dev libccd-dev librecast-dev libnanoflann-dev libpugixml-dev libstb-dev xvfb xauth x11-apps xdotool
  libclang-rt-14-dev openssl python3
  libtbb-dev libmimalloc-dev libirrlicht-dev libmsgpack-dev libopenvdb-dev
  libcgal-dev libeigen3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc libfftw3-dev
  tshark coturn
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
