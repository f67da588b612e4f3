#!/usr/bin/env bash
# Installs what is missing, builds the game program and its content (tests are not needed), and
# runs it headless in the build's run folder, its working folder. It runs until asked to quit:
# Ctrl-C (SIGINT) or SIGTERM ends it through its quit sequence with 0. Arguments go to the program
# (-noninteractive: a short run that ends by itself a quarter of a second after the park is up;
# QLM_PARK_HOURS=N runs N park hours as fast as the machine allows, then quits).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target QLM.final -j "$(nproc)"
cd build/run
export KESTRO_HEADLESS=1
exec ../QLM.final "$@"
