#!/usr/bin/env bash
# cmake --install into a fresh prefix: the command runs from there and finds nothing of the
# build; the manual page, the guide and the examples are in place, and with the window its
# desktop entry and icon. Arguments: the build directory, and ON when the window is built.
set -euo pipefail
build=$1
gui=${2:-OFF}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() {
  if [ ! -s "$prefix/$1" ]; then
    echo "missing after install: $1" >&2
    fail=1
  fi
}
need bin/concurro
need share/man/man1/concurro.1
need share/doc/concurro/README.md
need share/doc/concurro/guide.md
need share/doc/concurro/help/language.md
need share/doc/concurro/examples/fork_join.ccf
if [ "$gui" = ON ]; then
  need bin/concurro-workbench
  need share/applications/concurro-workbench.desktop
  need share/icons/hicolor/scalable/apps/concurro-workbench.svg
fi
[ $fail -eq 0 ] || exit 1

# The installed command compiles and runs an installed example in a folder of its own.
work="$prefix/work"
mkdir "$work"
cd "$work"
out=$(printf 'RUN\nEXIT\n' | "$prefix/bin/concurro" "$prefix/share/doc/concurro/examples/fork_join.ccf")
case "$out" in
*"SUM OF 1..200 =      20100"*"No Errors"*) ;;
*)
  echo "the installed concurro did not run the example:" >&2
  echo "$out" >&2
  exit 1
  ;;
esac
# The manual page is well-formed enough for man to lay it out.
if command -v man >/dev/null; then
  page=$(man -l "$prefix/share/man/man1/concurro.1" 2>/dev/null)
  if ! grep -q "concurro run" <<<"$page"; then
    echo "man cannot lay out the installed manual page" >&2
    exit 1
  fi
fi
echo "install layout ok"
