#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark (the OpenGL ones under a virtual X server with
# llvmpipe on LP_NUM_THREADS=2; the sprite frame also on 8 threads) and prints one table of the
# rows they report: figure, ours, peer or baseline, ratio. Each benchmark's full output goes to
# build/bench/results/<name>.txt. The load average is printed before and after: figures taken on a
# loaded machine are not comparable with a quiet machine's.
#
# Options: --no-build (run what is built), --quick (shorter timing runs, for a first look).
# A benchmark adds its rows by printing lines "@row<TAB>figure<TAB>ours<TAB>peer<TAB>ratio".
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
quick=0
for argument in "$@"; do
  case "$argument" in
    --no-build) build=0 ;;
    --quick) quick=1 ;;
    *) echo "usage: $0 [--no-build] [--quick]" >&2; exit 2 ;;
  esac
done

if [ "$build" -eq 1 ]; then
  tools/install-deps.sh
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$(nproc)"
fi

bin=build/bench/bench
results=build/bench/results
mkdir -p "$results"
rows="$results/rows.txt"
: > "$rows"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Every benchmark runs once untimed before it is timed (the OpenGL frame programs warm up frames of
# their own), so no figure carries a first run's start-up costs.
timing=(--benchmark_color=false --benchmark_min_warmup_time=0.2)
if [ "$quick" -eq 1 ]; then
  timing+=(--benchmark_min_time=0.1)
fi

export ALSOFT_DRIVERS=null
export VW_MESSAGEBOX=stderr

# run <name> <command...>: runs one benchmark, keeps its output and its rows.
run() {
  local name=$1
  shift
  echo "running $name" >&2
  if "$@" > "$results/$name.txt" 2>&1; then
    grep -a '@row' "$results/$name.txt" | sed 's/^.*@row\t//' >> "$rows" || true
  else
    printf 'FAILED: %s (see %s)\t-\t-\t-\n' "$name" "$results/$name.txt" >> "$rows"
  fi
}


run core_memory "$bin/core/bench_core_memory" "${timing[@]}"
[ -x "$bin/collision/bench_collision" ] && run collision "$bin/collision/bench_collision" "${timing[@]}"
run physics "$bin/physics/bench_physics" "${timing[@]}"
run audio "$bin/audio/bench_audio" "${timing[@]}"
run framework_script "$bin/framework/bench_framework_script" "${timing[@]}"
run renderer_lp2 env LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x768x24" "$bin/renderer/bench_renderer" --benchmark_color=false
run renderer_lp8 env LP_NUM_THREADS=8 xvfb-run -a -s "-screen 0 1280x768x24" "$bin/renderer/bench_renderer" --benchmark_color=false
run framework_saved_game xvfb-run -a -s "-screen 0 1280x768x24" "$bin/framework/bench_framework_saved_game" "${timing[@]}"
run game_find env xvfb-run -a -s "-screen 0 1280x768x24" "$bin/game/bench_game_find_level_object" "${timing[@]}"
run engine_frame env LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x768x24" "$bin/engine/bench_engine_frame" "${timing[@]}"
# The game's frames, median of 3 repetitions, with the renderer's frame savings on and, for the
# figures before them, off.
run game_frame env LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x768x24" build/bench/bin/bench_game_frame \
  --benchmark_color=false --benchmark_repetitions=3
run game_frame_savings_off env LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x768x24" build/bench/bin/bench_game_frame \
  --benchmark_color=false --benchmark_repetitions=3 --savings=off

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo
echo "Benchmarks on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'); load average before: $load_before, after: $load_after"
awk -F'\t' 'BEGIN { printf "%-92s %22s %22s %8s\n", "figure", "ours", "peer or baseline", "ratio" }
            { printf "%-92s %22s %22s %8s\n", $1, $2, $3, $4 }' "$rows"
