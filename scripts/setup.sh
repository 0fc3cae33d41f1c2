#!/usr/bin/env bash
# Installs every package the build needs, builds the Release tree into build/ (run tree build/dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kymar_install_packages
# KYMAR_WERROR=ON makes warnings errors (as scripts/test.sh does); KYMAR_JOBS bounds the jobs.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYMAR_TESTS=OFF -DKYMAR_UNITY=ON \
  -DKYMAR_WERROR="${KYMAR_WERROR:-OFF}"
cmake --build build ${KYMAR_JOBS:+-j "$KYMAR_JOBS"}
echo "Built the run tree in build/dist/"
