#!/usr/bin/env bash
# Installs what is missing, builds the game (its program, resources and icon, no test program) and
# runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset default
echo "Building the game (the program and its resources; no test is built)..."
cmake --build --preset default -j "$(nproc)" --target varrowind
exec build/default/bin/varrowind
