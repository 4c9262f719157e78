#!/usr/bin/env bash
# Builds Concurro and starts the workbench window, on a program when one is given (the work
# files go to the folder of the program last opened or saved). Without a display it opens a
# debugger session in the terminal instead (by default on examples/forall.ccf), writing the
# work files to the current directory.
#   scripts/start.sh --web [PORT]   builds the browser workbench and serves it on
#                                   http://localhost:PORT/ (8080 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--web" ]; then
  "$root/web/build.sh" >&2
  port=${2:-8080}
  echo "The workbench is at http://localhost:$port/ (Ctrl+C ends the server)" >&2
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web/dist"
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCONCURRO_GUI=ON >&2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build "$root/build" -j "${CONCURRO_JOBS:-2}" --target concurro-workbench >&2
  exec "$root/build/src/workbench/gui/concurro-workbench" "$@"
fi
echo "No display found: opening a debugger session in the terminal instead." >&2
cmake --build "$root/build" -j "${CONCURRO_JOBS:-2}" --target concurro >&2
exec "$root/build/concurro" "${1:-$root/examples/forall.ccf}"
