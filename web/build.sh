#!/usr/bin/env bash
# Builds the browser workbench into build-web/dist: the core as WebAssembly (the "web" CMake
# preset, Emscripten), then the page (esbuild). Installs what is missing first.
#   web/build.sh            build
#   web/build.sh --check    build, then run the end-to-end cases through the WebAssembly core
#                           in Node and the page's tests in headless Chromium
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CONCURRO_JOBS:-2}

"$root/scripts/install-deps.sh" --web
# Emscripten's JavaScript optimizer needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs

cmake --preset web -S "$root" >/dev/null
cmake --build --preset web -j "$jobs" --target concurro-core
if [ ! -d "$root/web/node_modules" ] || [ "$root/web/package-lock.json" -nt "$root/web/node_modules" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
fi
node "$root/web/build.mjs" "$root/build-web/dist"

if [ "${1:-}" = "--check" ]; then
  node --test "$root/tests/web/"
fi
