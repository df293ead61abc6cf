#!/usr/bin/env bash
# Builds Kavori and runs every test: a release build with all tests, a short
# libFuzzer run, then a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer running the unit tests.
#
# Both builds are unity builds: each target's sources are compiled in batches
# of KAVORI_UNITY_BATCH files (default 16) as one translation unit each, which
# parses the Qt, GoogleTest and FFmpeg headers once per batch instead of once
# per file. A build folder configured by hand stays a normal build unless it is
# given -DCMAKE_UNITY_BUILD=ON. The release build keeps line tables and
# function names (-g1: enough for perf and backtraces) but no variables.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="${KAVORI_UNITY_BATCH:-16}")

# Ninja for a new build folder; one configured earlier keeps its generator.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${unity[@]}" >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900 --output-junit ctest-junit.xml)
# No test may skip silently: a missing tool or fixture is a failure.
python3 scripts/check_skips.py build/ctest-junit.xml

# A short libFuzzer run over the SRT reader and the run-length coder.
if [ "${KAVORI_SKIP_FUZZ:-0}" != "1" ]; then
  scripts/fuzz.sh 15
fi

if [ "${KAVORI_SKIP_SANITIZERS:-0}" != "1" ]; then
  # Only what "ctest -L unit" runs: the unit test programs and what they call.
  cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DKAVORI_SANITIZE=ON "${unity[@]}" >/dev/null
  cmake --build build-asan -j"$jobs" --target kavori_unit_tests
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
     ctest --output-on-failure -j"$jobs" -L unit --timeout 900 --output-junit ctest-junit.xml)
  python3 scripts/check_skips.py build-asan/ctest-junit.xml
fi
