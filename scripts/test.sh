#!/usr/bin/env bash
# Builds the Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets with clang, and runs every test through CTest, headless, in throw-away
# HOME and XDG folders. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kymar_install_packages

jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKYMAR_SANITIZE=ON -DKYMAR_BENCH=ON
cmake --build build-test -j "$jobs"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYMAR_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build-fuzz -j "$jobs" --target fuzzers

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Debian's own interpreter for the interoperability tests, whatever else is on PATH.
export KYMAR_PYTHON=/usr/bin/python3

status=0
ctest --test-dir build-fuzz -j "$jobs" --output-on-failure --timeout 900 || status=1
ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 600 || status=1
exit $status
