#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game program headless on the project's own content.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
export KESTRO_HEADLESS=1
if [ -x build/QLM.final ]; then
  exec build/QLM.final -noninteractive "$@"
fi
echo "The game program is not part of this build yet; the libraries above built."
