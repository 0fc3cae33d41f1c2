#!/usr/bin/env bash
# Installs every package the build needs, builds the Release tree into build/ (run tree build/dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kymar_install_packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYMAR_TESTS=OFF
cmake --build build
echo "Built the run tree in build/dist/"
