#!/usr/bin/env bash
# Takes docs/screenshot.png: the workbench window under Xvfb with an example program, compiled,
# and its debugger window after a few commands.
#   scripts/screenshot.sh [PROGRAM.ccf [DEBUGGER LINE]...]
# Needs the GUI build's packages (qt6-base-dev, libgl-dev) and xvfb and xauth.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-gui}
program=${1:-examples/forall.ccf}
[ $# -gt 0 ] && shift
lines=("$@")
[ ${#lines[@]} -eq 0 ] && lines=("LIST 10:18" "RUN")

cmake -S . -B "$build" -G Ninja -DCONCURRO_GUI=ON >/dev/null
cmake --build "$build" -j2 --target concurro-workbench-screenshot

# The session writes its work files next to the program, so it runs on a copy.
work=${TMPDIR:-/tmp}/concurro-screenshot
rm -rf "$work"
mkdir -p "$work"
cp "$program" "$work/"
out=$PWD/docs/screenshot.png

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/src/workbench/gui/concurro-workbench-screenshot" "$out" \
  "$work/$(basename "$program")" "${lines[@]}"
rm -rf "$work"
echo "wrote $out"
