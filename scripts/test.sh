#!/usr/bin/env bash
# Builds Kavori and runs every test: a release build with all tests, a short
# libFuzzer run, then a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer running the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900 --output-junit ctest-junit.xml)
# No test may skip silently: a missing tool or fixture is a failure.
python3 scripts/check_skips.py build/ctest-junit.xml

# A short libFuzzer run over the SRT reader and the run-length coder.
if [ "${KAVORI_SKIP_FUZZ:-0}" != "1" ]; then
  scripts/fuzz.sh 15
fi

if [ "${KAVORI_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVORI_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
     ctest --output-on-failure -j"$jobs" -L unit --timeout 900 --output-junit ctest-junit.xml)
  python3 scripts/check_skips.py build-asan/ctest-junit.xml
fi
