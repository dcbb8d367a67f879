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
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export VW_SOAK_FRAMES="$frames"
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x768x24" build/asan/bin/test_varrowind_soak || status=$?
echo "soak: ${frames} frames in $(( $(date +%s) - start )) s wall time, exit status ${status}"
exit "$status"
