#!/usr/bin/env bash
# The soak by hand: scripted, unpaced play under the sanitizer preset for N frames (default 36,000,
# ten minutes of game time at 1/60 s; ctest's "soak" label runs 3,600). Prints the live heap after
# the first and the last level change and the wall time; fails on any ASan, UBSan or leak report.
#   tools/soak.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-36000}"
cmake --preset asan > /dev/null
cmake --build --preset asan -j "${VW_JOBS:-4}" --target test_varrowind_soak > /dev/null

export ALSOFT_DRIVERS=null
export VW_MESSAGEBOX=stderr
# Leaks inside system libraries (Mesa, SDL, X) are listed in this file, each with its reason.
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
# intercept_tls_get_addr=0: as in tools/run-tests.sh, whose comment gives the reason (the exit-time
# leak scan would otherwise read a driver's thread-local block at a guessed address and die).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export VW_SOAK_FRAMES="$frames"
# LP_NUM_THREADS=0: llvmpipe rasterizes on the calling thread. With its default of one rasterizer
# thread per core the driver's scene memory was about 2.4 GB of a 2.44 GB live heap in the menu, and
# at the same point of another run 0.5 GB less, with the threads' timing: no figure of the game's
# own could be read from that. On one thread the whole live heap in the menu is about 85 MB.
export LP_NUM_THREADS=0
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x768x24" build/asan/bin/test_varrowind_soak || status=$?
echo "soak: ${frames} frames in $(( $(date +%s) - start )) s wall time, exit status ${status}"
exit "$status"
