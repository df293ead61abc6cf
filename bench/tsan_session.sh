#!/usr/bin/env bash
# Tearing a session down while it converts, under ThreadSanitizer: builds the
# application tests in their own folder with -fsanitize=thread and runs the
# teardown and hand-off cases. Prints ThreadSanitizer's reports, if any, and
# ends non-zero when there are some. Takes a long time on a small machine
# (every library is built again); not part of the test command.
# BUILD_DIR=<folder> chooses the build folder (default build-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tsan}
flags="-fsanitize=thread -g -O1"
cmake -S . -B "$build" -GNinja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" --target test_app -j2
log=$(mktemp)
# Qt's own libraries are not instrumented: their internal locking is not
# seen by the sanitizer, so reports are kept to our code's frames below.
set +e
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen \
  "$build/tests/test_app" --gtest_filter='SessionTeardown*:LatestPicture*:SessionObject*' 2>"$log"
status=$?
set -e
reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
echo "test program exit status: $status"
echo "ThreadSanitizer reports: $reports"
[ "$reports" -eq 0 ] || { grep -A30 "WARNING: ThreadSanitizer" "$log" | head -200; }
rm -f "$log"
[ "$status" -eq 0 ] && [ "$reports" -eq 0 ]
