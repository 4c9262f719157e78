#!/usr/bin/env bash
# Installs the packages the build and the tests need, when any of them is missing (Debian and
# its derivatives; sudo when not root). Extra package names may be given as arguments; --web
# adds what the browser workbench's build and tests need.
set -euo pipefail

# The one list of the packages the build, the tests and the format check need.
packages=(cmake ninja-build g++ libgtest-dev pkg-config qt6-base-dev libgl-dev clang-format
  nlohmann-json3-dev qt6-svg-dev libedit-dev clang-14 libclang-rt-14-dev libfuzzer-14-dev lld)
# The browser workbench: Emscripten (whose optimizer needs Debian's acorn), Node and npm for the
# bundler and the tests, Chromium and Python's static server for the browser tests.
# Node and npm count as there when their commands are (some machines have another build of Node
# whose package brings npm).
web_packages=(emscripten node-acorn chromium python3)
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)
for arg in "$@"; do
  if [ "$arg" = "--web" ]; then packages+=("${web_packages[@]}"); else packages+=("$arg"); fi
done
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
