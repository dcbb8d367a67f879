#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset (ASan + UBSan, pools straight to malloc)
# and runs every test under a virtual X server of its own (tests/with-x-server.sh) with silent audio.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
jobs=$(nproc)
build_start=$SECONDS
cmake --preset asan
cmake --build --preset asan -j "$jobs"

# The asan test preset (CMakePresets.json) gives every test its environment: silent audio, message
# boxes on stderr, and these sanitizer and rasterizer settings:
# - LSAN_OPTIONS: leaks inside system libraries (Mesa, SDL, X) are listed in tools/lsan.supp, each
#   with its reason.
# - ASAN_OPTIONS intercept_tls_get_addr=0: LeakSanitizer's own record of dynamic thread-local blocks
#   guesses a block's bounds from a header older C libraries put in front of it. This one has no
#   such header, and where the block of a loaded driver happens to start 16 bytes into a page the
#   guess reads the allocator's chunk header instead, and the exit-time leak scan reads from a wild
#   address and dies ("Tracer caught signal 11") after the test itself passed. The C library's own
#   table of those blocks stays reachable from the thread's static block, so no reference is lost.
# - LP_NUM_THREADS=0: the tests run one per core already, so llvmpipe's rasterizer threads only add
#   threads that wait on each other: with its default of one per core a level-building test used a
#   fifth more CPU time than with two, and with none (rasterizing on the drawing thread) six game
#   scenarios run two at a time on two cores took 15% less time than with two. The pictures do not
#   depend on the thread count.
# A fresh build tree knows nothing of how long each test takes, so ctest would start the longest
# game scenarios last and leave the other cores idle at the end: start from the times of a whole run.
mkdir -p build/asan/Testing/Temporary
[ -f build/asan/Testing/Temporary/CTestCostData.txt ] || cp tools/ctest-costs.txt build/asan/Testing/Temporary/CTestCostData.txt
# The time of each phase so far (CI's earlier phases too, when it set VW_PHASE_TIMES); ctest's own
# summary, which closes the output, gives the test phase's.
if [ -n "${VW_PHASE_TIMES:-}" ]; then
  printf '%-28s %5d s\n' "build asan" $((SECONDS - build_start)) >> "$VW_PHASE_TIMES"
  echo "Phase times:"
  cat "$VW_PHASE_TIMES"
else
  echo "Phase times: build asan $((SECONDS - build_start)) s"
fi
# A test that passes only when run again is a failing test: no repeats.
tests/with-x-server.sh ctest --preset asan -j "$jobs" --timeout 600
