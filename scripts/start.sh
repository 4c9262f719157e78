#!/usr/bin/env bash
# Builds Concurro and opens a debugger session in the terminal on a program (by default the
# bundled examples/hello.ccf). The work files are written to the current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/examples/hello.ccf}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >&2
cmake --build "$root/build" -j "${CONCURRO_JOBS:-2}" --target concurro >&2
exec "$root/build/concurro" "$program"
