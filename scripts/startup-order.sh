#!/usr/bin/env bash
# Writes src/app/startup_order.txt: the functions and the data that a start of the console
# program touches for a trivial program (compile, RUN, EXIT), in the order lld is to lay them
# out next to each other (see CMakeLists.txt), so that a start touches fewer pages of the
# program. Run it on a Release build of concurro after larger changes to what a start runs; a
# stale list costs only speed (names that no longer exist are passed over). Needs valgrind and
# python3.
#   scripts/startup-order.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
concurro=$(cd "${1:?build directory}" && pwd)/concurro
work=$(mktemp -d /tmp/concurro-order-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf "PROGRAM Hello;\nBEGIN\n  WRITELN('Hello')\nEND.\n" >hello.ccf
printf 'RUN\nEXIT\n' >commands

# Every instruction fetched and every address read or written, in the order of the run.
valgrind --tool=lackey --trace-mem=yes --log-file=accesses.txt "$concurro" hello.ccf \
  <commands >/dev/null 2>valgrind.log
nm --defined-only -S "$concurro" >symbols.txt

python3 - "$root/src/app/startup_order.txt" <<'PY'
import bisect, re, sys

symbols = [line.split() for line in open("symbols.txt")]
symbols = [(int(f[0], 16), max(int(f[1], 16), 1), f[2], f[3]) for f in symbols if len(f) == 4]


class Table:
    """The symbols of some kinds by address, to name the one an address lies in."""

    def __init__(self, kinds):
        self.entries = sorted(s for s in symbols if s[2] in kinds)
        self.starts = [e[0] for e in self.entries]

    def name(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.entries[i][0] + self.entries[i][1]:
            return self.entries[i][3]
        return None


code, data = Table("tTwW"), Table("dDbBrRvV")
functions, touched, seen = [], [], set()
for line in open("accesses.txt"):
    kind = line[:2]
    if kind not in ("I ", " L", " S", " M"):
        continue
    address = int(line[3:].split(",")[0], 16)
    name = (code if kind == "I " else data).name(address)
    if name and name not in seen:
        seen.add(name)
        (functions if kind == "I " else touched).append(name)

# The C library picks its string functions' variants for the processor when the program starts,
# calling every resolver; valgrind's processor gets other variants than the real one. So every
# resolver goes in, and with each variant seen, its siblings for other processors.
text = [e[3] for e in code.entries]
variant = re.compile(r"^(__\w+?)_(sse2|sse4|ssse3|avx|avx2|evex|avx512|erms)")
families = {m.group(1) for name in functions if (m := variant.match(name))}
for name in text:
    m = variant.match(name)
    if (name.endswith("_ifunc") or (m and m.group(1) in families)) and name not in seen:
        seen.add(name)
        functions.append(name)

# Under valgrind the program gets no vDSO; the C library sets it up at every real start.
for name in ("_dl_new_object", "_dl_add_to_namespace_list", "_dl_setup_hash",
             "_dl_lookup_symbol_x", "do_lookup_x", "check_match", "_dl_vdso_vsym"):
    if name not in seen and name in text:
        seen.add(name)
        functions.append(name)

with open(sys.argv[1], "w") as out:
    out.write("# Made by scripts/startup-order.sh: what a start of concurro for a trivial program\n"
              "# touches, functions then data, laid out together by the linker.\n")
    for name in functions + touched:
        out.write(name + "\n")
print(f"{len(functions)} functions, {len(touched)} data symbols")
PY
