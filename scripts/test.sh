#!/usr/bin/env bash
# Builds and runs every test, headless, in throw-away HOME and XDG folders:
#   build-sanitize clang, AddressSanitizer + UndefinedBehaviorSanitizer: the tests, and the fuzz
#                  targets linked with the fuzzer runtime, each run for a bounded time;
#   build-release  g++ Release, as scripts/setup.sh builds the program, with the tests and the
#                  benchmarks too (built, and the tests run when KYMAR_RELEASE_TESTS is not 0).
# Both build with warnings as errors. Exits non-zero on any failure.
#
# Environment: KYMAR_JOBS (default: the cores of the machine), KYMAR_FUZZ_SECONDS (the longest
# run of one fuzz target; default 30, 10 on two cores or fewer), KYMAR_RELEASE_TESTS (1),
# KYMAR_WERROR (ON).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kymar_install_packages

jobs=${KYMAR_JOBS:-$(nproc)}
werror=${KYMAR_WERROR:-ON}
if [ -z "${KYMAR_FUZZ_SECONDS:-}" ]; then
  if [ "$jobs" -le 2 ]; then KYMAR_FUZZ_SECONDS=10; else KYMAR_FUZZ_SECONDS=30; fi
fi
# Tests wait on processes, files and the offscreen display much of the time.
test_jobs=$((jobs + jobs / 2 + 1))
# ccache shares objects between clones of the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

stamp() { echo "== $(date -u +%H:%M:%S) $*"; }
start=$(date +%s)

stamp "configure and build the clang sanitizer and fuzz tree"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKYMAR_SANITIZE=ON -DKYMAR_FUZZ=ON -DKYMAR_WERROR="$werror" -DKYMAR_FUZZ_SECONDS="$KYMAR_FUZZ_SECONDS"
cmake --build build-sanitize -j "$jobs"

stamp "configure and build the g++ Release tree"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
  -DKYMAR_WERROR="$werror" -DKYMAR_BENCH=ON
cmake --build build-release -j "$jobs"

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
stamp "tests and fuzz targets of the sanitizer tree"
ctest --test-dir build-sanitize -j "$test_jobs" --output-on-failure --timeout 900 || status=1
if [ "${KYMAR_RELEASE_TESTS:-1}" != 0 ]; then
  stamp "tests of the Release tree"
  ctest --test-dir build-release -j "$test_jobs" --output-on-failure --timeout 600 || status=1
fi
stamp "done in $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s"
exit $status
