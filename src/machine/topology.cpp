// Interconnection topologies: the distance and the route between two processors, and the
// communication delay of a transfer with and without congestion.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "machine/machine.h"

namespace concurro {

namespace {

// round(twice / 2), halves to even, for a non-negative number of half units.
int64_t HalvesToEven(int64_t twice) {
  const int64_t whole = twice / 2;
  if (twice % 2 == 0) return whole;
  return whole % 2 == 0 ? whole : whole + 1;
}

// One coordinate of a ring of n nodes: +1 or -1 in the shorter direction; when both are
// equally long, the direction from a toward b without wrapping.
int RingDirection(int32_t a, int32_t b, int32_t n) {
  const int32_t forward = ((b - a) % n + n) % n;
  const int32_t backward = n - forward;
  if (forward < backward) return +1;
  if (backward < forward) return -1;
  return b > a ? +1 : -1;
}

// Calls visit(v) for every processor a packet from a to b passes, after a itself.
template <typename TVisit>
void ForEachRouteStep(uint8_t topology, int32_t n, int32_t a, int32_t b, TVisit visit) {
  switch (topology) {
  case TopologyFullConnect: visit(b); break;
  case TopologyHypercube:
    for (int k = 0; k < 31 && a != b; ++k) {
      const int32_t bit = int32_t(1) << k;
      if ((a ^ b) & bit) {
        a = (a & ~bit) | (b & bit);
        visit(a);
      }
    }
    break;
  case TopologyLine:
    while (a != b)
      visit(a += a < b ? 1 : -1);
    break;
  case TopologyRing:
    if (n > 0 && a != b) {
      const int step = RingDirection(a, b, n);
      while (a != b)
        visit(a = ((a + step) % n + n) % n);
    }
    break;
  case TopologyMesh2:
  case TopologyMesh3:
    if (n > 0) {
      while (a % n != b % n)
        visit(a += a % n < b % n ? 1 : -1);
      while ((a / n) % n != (b / n) % n)
        visit(a += (a / n) % n < (b / n) % n ? n : -n);
      while (a != b)
        visit(a += a < b ? n * n : -n * n);
    }
    break;
  case TopologyTorus:
    if (n > 0) {
      int32_t column = a % n, row = a / n;
      const int32_t toColumn = b % n, toRow = b / n;
      if (column != toColumn) {
        const int step = RingDirection(column, toColumn, n);
        while (column != toColumn) {
          column = ((column + step) % n + n) % n;
          visit(row * n + column);
        }
      }
      if (row != toRow) {
        const int step = RingDirection(row, toRow, n);
        while (row != toRow) {
          row = ((row + step) % n + n) % n;
          visit(row * n + column);
        }
      }
    }
    break;
  default: break;
  }
}

} // namespace

int32_t TMachine::Distance(int32_t a, int32_t b) const {
  const int32_t n = Tables.TopologySize;
  switch (Tables.Topology) {
  case TopologyFullConnect: return 1;
  case TopologyHypercube: return std::popcount(uint32_t(a ^ b));
  case TopologyLine: return std::abs(a - b);
  case TopologyRing: {
    const int32_t d = std::abs(a - b);
    return std::min(d, n - d);
  }
  case TopologyMesh2:
    if (n <= 0) return 0;
    return std::abs(a / n - b / n) + std::abs(a % n - b % n);
  case TopologyMesh3:
    if (n <= 0) return 0;
    return std::abs(a % n - b % n) + std::abs((a / n) % n - (b / n) % n) +
           std::abs(a / (n * n) - b / (n * n));
  case TopologyTorus: {
    if (n <= 0) return 0;
    int32_t dr = std::abs(a / n - b / n), dc = std::abs(a % n - b % n);
    if (dr > n / 2) dr = n - dr;
    if (dc > n / 2) dc = n - dc;
    return dr + dc;
  }
  default: return 0;
  }
}

int32_t TMachine::CommunicationDelay(int32_t from, int32_t to, int32_t cells) {
  if (IsShared()) return 0;
  if (from < 0 || from > Highest || to < 0 || to > Highest) {
    MachineStatus = StatusInvalidProcessor;
    return 0;
  }
  const int64_t packets = std::max<int64_t>(1, (int64_t(cells) + 2) / 3);
  const int64_t delay = std::max<int32_t>(Options.CommDelay, 0);
  if (!Options.CongestionOn)
    return int32_t(HalvesToEven((2 * int64_t(Distance(from, to)) + packets - 1) * delay));
  if (delay == 0) return 0;

  // Time runs in slots of half a link delay; a link takes two slots, and each processor on the
  // route is reserved for the slot in which the packet passes it.
  const double slot = double(delay) / 2;
  const int64_t oldest = int64_t(std::trunc((Clock - 20) / slot));
  const int64_t start = int64_t(std::trunc(Processes[size_t(CurrentProcess)].Time / slot + 0.5));
  int64_t cur = start;
  for (int64_t k = 0; k < packets; ++k) {
    cur = start;
    ReserveRoute(from, to, cur, oldest);
  }
  return int32_t(HalvesToEven((cur - start) * delay));
}

void TMachine::ReserveRoute(int32_t from, int32_t to, int64_t &cur, int64_t oldest) {
  ForEachRouteStep(Tables.Topology, Tables.TopologySize, from, to, [&](int32_t v) {
    cur += 2;
    if (v >= 0 && v <= Highest) ReserveSlot(Processor(v), cur, oldest);
  });
}

void TMachine::ReserveSlot(TProcessor &v, int64_t &cur, int64_t oldest) {
  std::vector<TLinkRecord> &links = v.Links;
  size_t i = 0;
  while (i < links.size()) {
    TLinkRecord &r = links[i];
    if (r.Start - 1 > cur) {
      links.insert(links.begin() + std::ptrdiff_t(i), TLinkRecord{cur, cur});
      return;
    }
    if (r.Start - 1 == cur) {
      r.Start = cur;
      return;
    }
    if (r.End + 1 >= cur) {
      // The packet waits for the first free slot after the busy interval.
      r.End += 1;
      cur = r.End;
      if (i + 1 < links.size() && links[i + 1].Start == cur + 1) {
        r.End = links[i + 1].End;
        links.erase(links.begin() + std::ptrdiff_t(i + 1));
      }
      return;
    }
    // The record lies wholly before cur: passed, and forgotten once older than the history.
    if (r.End < oldest)
      links.erase(links.begin() + std::ptrdiff_t(i));
    else
      ++i;
  }
  links.push_back(TLinkRecord{cur, cur});
}

} // namespace concurro
