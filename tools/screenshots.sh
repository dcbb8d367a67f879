#!/usr/bin/env bash
# Runs the end-to-end scenarios (the VarrowindE2E scenarios and the whole game, sanitizer preset) and copies the picture
# of every screen they keep into docs/screenshots/, scaled to half size, for the README.
#   tools/screenshots.sh [--no-run]   (--no-run: copy what the last run kept)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-run" ]; then
  cmake --preset asan > /dev/null
  cmake --build --preset asan -j "${VW_JOBS:-4}" --target test_varrowind_harness > /dev/null
  # The test preset gives the tests their environment; each scenario starts an X server of its own.
  # Only the scenarios keep pictures; the label holds other long runs too, built from other programs.
  ctest --preset asan -j 3 -L e2e -R '^varrowind\.(VarrowindE2E\.|VarrowindOverlays\.WholeGame)'
fi

frames=build/asan/tests/game/harness_frames
out=docs/screenshots
mkdir -p "$out"
# screen name <- kept picture
while read -r name kept; do
  if [ ! -f "$frames/$kept" ]; then
    echo "missing: $frames/$kept" >&2
    exit 1
  fi
  convert "$frames/$kept" -resize 50% -strip -colors 256 -define png:compression-level=9 "PNG8:$out/$name.png"
done <<'LIST'
01-logo-maker e2e_level1_first/logo_maker.png
02-logo-framework e2e_level2_lost/logo_framework.png
03-main-menu e2e_level1_first/main_menu.png
04-level-choice e2e_level2_lost/level_choice.png
05-options e2e_level2_lost/options.png
06-how-to-play e2e_level2_lost/how_to_play.png
07-credits e2e_level2_lost/credits.png
08-level1 e2e_level1_first/level1.png
09-level2 e2e_level2_lost/level2.png
10-level3 wholegame/level3.png
11-level4 wholegame/level4.png
12-help e2e_level1_first/help.png
13-question-restart e2e_level1_first/question_restart.png
14-question-menu e2e_level1_first/question_menu.png
15-victory wholegame/level3_victory.png
16-game-over e2e_level2_lost/game_over.png
LIST
ls -l "$out"
