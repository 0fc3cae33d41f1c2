#!/usr/bin/env bash
# Builds and runs every test, headless, in throw-away HOME and XDG folders:
#   build-sanitize  clang, AddressSanitizer + UndefinedBehaviorSanitizer: the tests, and the fuzz
#                   targets linked with the fuzzer runtime, each run for a bounded time;
#   build-tsan      clang, ThreadSanitizer: the driver's tests (hardware/driver/), where the
#                   sampling threads share rings, the message exchange and the unit's state with
#                   the user-interface thread, and the few others marked THREADS (ctest label
#                   "threads"), whose code reads files on helper threads; the rest of the
#                   program runs on one thread, so the tree stays small;
#   build-release   g++ Release: the program as scripts/setup.sh builds it, with its tests (the
#                   user-level suite among them) and the benchmarks.
# Both build with warnings as errors. Exits non-zero on any failure.
#
# Environment: KYMAR_JOBS (default: the cores of the machine), KYMAR_FUZZ_SECONDS (the longest
# run of one fuzz target; default 30, 2 on two cores or fewer), KYMAR_RELEASE_TESTS (1 or 0:
# the g++ tree with or without its tests; default 1), KYMAR_HEADER_CHECK (ON or OFF; default ON
# on more than two cores), KYMAR_WERROR (ON).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kymar_install_packages

jobs=${KYMAR_JOBS:-$(nproc)}
werror=${KYMAR_WERROR:-ON}
if [ -z "${KYMAR_FUZZ_SECONDS:-}" ]; then
  if [ "$jobs" -le 2 ]; then KYMAR_FUZZ_SECONDS=2; else KYMAR_FUZZ_SECONDS=30; fi
fi
release_tests=${KYMAR_RELEASE_TESTS:-1}
header_check=${KYMAR_HEADER_CHECK:-$([ "$jobs" -gt 2 ] && echo ON || echo OFF)}
# One test per core: a fuzz target may take up to 2 GiB.
test_jobs=$jobs
# ccache shares objects between clones of the tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

# Each step's line carries the processor time (user + system) of the script's commands so far:
# on two cores the script's time is about half of it.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' /proc/$$/stat; }
stamp() { echo "== $(date -u +%H:%M:%S) $* (processor time so far: $(cpu_seconds) s)"; }
start=$(date +%s)

# Both trees compile each library's sources in batches (KYMAR_UNITY): on two cores that
# halves the build. What batching hides, a header that does not include what it uses, the
# sanitizer tree finds by compiling every header alone (KYMAR_HEADER_CHECK), on machines of
# more than two cores: on two, its compiles would take a quarter of the build again.
# Line tables are all the sanitizers' reports need, and much less to compile and link than
# full debug information; lld links the many sanitized programs faster than ld.
# Every tree compiles its tests against one precompiled GoogleTest header (KYMAR_PCH), which
# halves their compiles, batches each test program's sources like the libraries' (KYMAR_UNITY,
# KYMAR_TEST_BATCH files a unit), and registers each test program as one ctest test
# (KYMAR_CTEST_PER_PROGRAM), which spares thousands of process starts. The sanitizer tree stays
# at -O0: -O1 would double its compiles to save less in its tests.
stamp "configure and build the clang sanitizer and fuzz tree"
lld="-fuse-ld=lld"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_EXE_LINKER_FLAGS="$lld" \
  -DCMAKE_SHARED_LINKER_FLAGS="$lld" -DCMAKE_MODULE_LINKER_FLAGS="$lld" \
  -DKYMAR_SANITIZE=ON -DKYMAR_FUZZ=ON -DKYMAR_WERROR="$werror" -DKYMAR_FUZZ_SECONDS="$KYMAR_FUZZ_SECONDS" \
  -DKYMAR_UNITY=ON -DKYMAR_PCH=ON -DKYMAR_CTEST_PER_PROGRAM=ON -DKYMAR_HEADER_CHECK="$header_check"
cmake --build build-sanitize -j "$jobs"

# The thread sanitizer maps its shadow memory at fixed places, which clang 14's runtime finds
# taken on kernels that randomise more address bits than it knows: without address space
# randomisation it always finds them free.
noaslr=""
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
  noaslr="setarch $(uname -m) -R"
fi
stamp "configure and build the clang thread-sanitizer tree (the driver's tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" -DCMAKE_EXE_LINKER_FLAGS="$lld" \
  -DCMAKE_SHARED_LINKER_FLAGS="$lld" -DCMAKE_MODULE_LINKER_FLAGS="$lld" \
  -DKYMAR_TSAN=ON -DKYMAR_WERROR="$werror" -DKYMAR_UNITY=ON -DKYMAR_PCH=ON -DKYMAR_CTEST_PER_PROGRAM=ON
$noaslr cmake --build build-tsan -j "$jobs" --target tsan_tests

if [ "$release_tests" = 1 ]; then
  stamp "configure and build the g++ Release tree with its tests"
  # The test programs' own code and the fuzz targets' replay programs at -Og (the libraries
  # under test and the benchmarks at -O3) build in half the time; lld links them faster.
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_EXE_LINKER_FLAGS="$lld" -DCMAKE_SHARED_LINKER_FLAGS="$lld" -DCMAKE_MODULE_LINKER_FLAGS="$lld" \
    -DKYMAR_WERROR="$werror" -DKYMAR_BENCH=ON -DKYMAR_UNITY=ON -DKYMAR_PCH=ON -DKYMAR_CTEST_PER_PROGRAM=ON -DKYMAR_TEST_OPTIONS=-Og
  cmake --build build-release -j "$jobs"
  # The set-up command's tree has no tests; it must still configure.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYMAR_TESTS=OFF > /dev/null
else
  stamp "build the g++ Release program (scripts/setup.sh)"
  # Without a display its demo run goes to a virtual screen, also on a desktop.
  env -u DISPLAY -u WAYLAND_DISPLAY CXX=g++ KYMAR_WERROR="$werror" KYMAR_JOBS="$jobs" bash scripts/setup.sh
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
# Debian's own interpreter for the interoperability tests, whatever else is on PATH.
export KYMAR_PYTHON=/usr/bin/python3

status=0
stamp "tests and fuzz targets of the sanitizer tree"
ctest --test-dir build-sanitize -j "$test_jobs" --output-on-failure --timeout 900 || status=1
stamp "the driver's tests under the thread sanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" $noaslr \
  ctest --test-dir build-tsan/hardware/driver -j "$test_jobs" --output-on-failure --timeout 600 || status=1
stamp "the other tests of code on threads of its own, under the thread sanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" $noaslr \
  ctest --test-dir build-tsan -L threads -j "$test_jobs" --output-on-failure --timeout 600 || status=1
if [ "$release_tests" = 1 ]; then
  stamp "tests of the Release tree"
  ctest --test-dir build-release -j "$test_jobs" --output-on-failure --timeout 600 || status=1
fi
if [ "$release_tests" != 1 ]; then
  # Without the Release tree's tests, the user-level suite's core runs against the set-up
  # tree: scrolling, rest, selecting, copying and saving.
  stamp "the user-level suite's core against build/"
  build/tools/kymar_demo_recording build/user-one-hour.kelkym build/dist 3600 16
  (cd app/shell/program/tests/user && KYMAR_BUILD="$OLDPWD/build" "$KYMAR_PYTHON" -m unittest -v \
     $(for f in ${KYMAR_USER_CORE:-test_start test_scrolling test_rest test_selecting test_copy test_saving}; do
         [ -f "$f.py" ] && echo "$f"; done)) || status=1
fi
stamp "done in $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s"
exit $status
