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

# Kymar on the demo recording: on the screen when there is one; otherwise on a virtual one,
# photographed and ended again.
demo="$PWD/build/kymar-demo.kelkym"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/dist/kymar /analysis "$demo" > /dev/null 2>&1 &
  echo "Started Kymar (process $!) on $demo"
  exit 0
fi
picture="$PWD/build/kymar-demo.png"
rm -f "$picture"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build/dist/kymar /analysis "$1" > build/kymar-demo.log 2>&1 &
  pid=$!
  # Time for the window to come up and paint; a program that ends early has failed.
  for _ in $(seq 10); do
    sleep 0.5
    kill -0 "$pid" 2> /dev/null || { wait "$pid"; echo "Kymar ended early (exit $?); see build/kymar-demo.log" >&2; exit 1; }
  done
  build/tools/kymar_screen_picture "$2"
  shot=$?
  kill "$pid"
  wait "$pid" 2> /dev/null || true
  exit $shot' demo "$demo" "$picture"
echo "Kymar ran on $demo without a display; its screen is in $picture"
