#!/usr/bin/env bash
# Tearing a session down while it converts, under ThreadSanitizer: builds the
# application tests in their own folder with -fsanitize=thread and runs the
# teardown and hand-off cases. Prints how many reports ThreadSanitizer made
# and the first reports that do not pass through a Qt queued call, and ends
# non-zero when there are such. Takes a long time on a small machine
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
set +e
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen \
  "$build/tests/test_app" --gtest_filter='*SessionTeardown*:LatestPicture*:SessionObject*' 2>"$log"
status=$?
set -e
reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
# Qt's mutexes are futexes the sanitizer does not see: data written before a
# queued call and read when it runs is reported although the event queue
# orders it. Reports without a queued call on either side are the real ones.
real=$(python3 - "$log" <<'PY'
import sys
text = open(sys.argv[1], errors="replace").read()
reports = text.split("WARNING: ThreadSanitizer:")[1:]
real = [r for r in reports if "QObject::event" not in r and "QFunctorSlotObject" not in r]
for r in real[:5]:
    print("WARNING: ThreadSanitizer:" + r[:3000], file=sys.stderr)
print(len(real))
PY
)
echo "test program exit status: $status"
echo "ThreadSanitizer reports: $reports, of which without a Qt queued call on either side: $real"
rm -f "$log"
[ "$real" -eq 0 ]
