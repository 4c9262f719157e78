// The communication model: distances and routes of every topology, the delay of a transfer
// with and without congestion, and the checks on processor numbers.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

struct TTopologyCase {
  const char *Name;
  uint8_t Topology;
  int32_t Size;
  int32_t Highest;
};

constexpr TTopologyCase Hypercube3{"HYPERCUBE(3)", TopologyHypercube, 3, 7};
constexpr TTopologyCase Line8{"LINE(8)", TopologyLine, 8, 7};
constexpr TTopologyCase Ring8{"RING(8)", TopologyRing, 8, 7};
constexpr TTopologyCase Ring4{"RING(4)", TopologyRing, 4, 3};
constexpr TTopologyCase Torus4{"TORUS(4)", TopologyTorus, 4, 15};
constexpr TTopologyCase Mesh2x3{"MESH2(3)", TopologyMesh2, 3, 8};
constexpr TTopologyCase Mesh3x3{"MESH3(3)", TopologyMesh3, 3, 26};
constexpr TTopologyCase Mesh3x2{"MESH3(2)", TopologyMesh3, 2, 7};
constexpr TTopologyCase Full4{"FULLCONNECT(4)", TopologyFullConnect, 4, 3};

TEST(MachineCommunication, DistanceOfEveryTopology) {
  struct TCase {
    TTopologyCase Topology;
    int32_t From, To, Distance;
  };
  const TCase cases[] = {
      {Hypercube3, 0, 7, 3}, {Hypercube3, 5, 6, 2}, {Hypercube3, 4, 4, 0}, {Ring8, 1, 7, 2},
      {Ring8, 0, 4, 4},      {Ring8, 6, 1, 3},      {Torus4, 0, 15, 2},    {Torus4, 5, 7, 2},
      {Torus4, 1, 13, 1},    {Line8, 0, 5, 5},      {Line8, 7, 2, 5},      {Mesh2x3, 0, 8, 4},
      {Mesh2x3, 2, 6, 4},    {Mesh3x3, 0, 26, 6},   {Mesh3x3, 13, 4, 1},   {Full4, 2, 2, 1},
      {Full4, 0, 3, 1},
  };
  for (const TCase &c : cases) {
    TMachineFixture f;
    TMachine &m = f.Start(c.Topology.Topology, c.Topology.Size, c.Topology.Highest);
    EXPECT_EQ(m.Distance(c.From, c.To), c.Distance)
        << c.Topology.Name << " " << c.From << " to " << c.To;
  }
}

TEST(MachineCommunication, DelayWithoutCongestion) {
  struct TCase {
    TTopologyCase Topology;
    int32_t From, To, Cells, CommDelay, Delay;
  };
  const TCase cases[] = {
      {Line8, 0, 5, 1, 10, 50}, // one packet: a link delay per link
      {Line8, 0, 5, 7, 10, 60}, // three packets: each further one half a link behind
      {Line8, 0, 5, 6, 10, 55}, // two packets
      {Full4, 1, 1, 1, 10, 10}, // to itself still one link
      {Hypercube3, 0, 7, 3, 7, 21},
      {Hypercube3, 0, 7, 4, 7, 24}, // 3.5 links of 7 = 24.5, halves to even
      {Hypercube3, 0, 6, 4, 7, 18}, // 2.5 links of 7 = 17.5 -> 18
      {Ring8, 1, 7, 1, 0, 0},
  };
  for (const TCase &c : cases) {
    TMachineFixture f;
    f.Options.CommDelay = c.CommDelay;
    TMachine &m = f.Start(c.Topology.Topology, c.Topology.Size, c.Topology.Highest);
    EXPECT_EQ(m.CommunicationDelay(c.From, c.To, c.Cells), c.Delay)
        << c.Topology.Name << " " << c.From << " to " << c.To << ", " << c.Cells << " cells";
    EXPECT_EQ(m.MachineStatus, StatusRunning);
  }
}

TEST(MachineCommunication, SharedMemoryHasNoDelay) {
  TMachineFixture f;
  f.Options.CongestionOn = true;
  TMachine &m = f.Start();
  EXPECT_EQ(m.CommunicationDelay(0, 511, 100), 0);
  EXPECT_EQ(m.MachineStatus, StatusRunning);
}

// The processors that hold link reservations after one transfer are the route's processors
// after the first one.
TEST(MachineCommunication, CongestionReservesTheRoute) {
  struct TCase {
    TTopologyCase Topology;
    int32_t From, To;
    std::vector<int32_t> Route;
  };
  const std::vector<TCase> cases = {
      {Hypercube3, 0, 7, {1, 3, 7}}, // lowest dimension first
      {Hypercube3, 6, 1, {7, 5, 1}}, {Line8, 5, 2, {4, 3, 2}},
      {Ring8, 1, 6, {0, 7, 6}}, // the shorter way, wrapping
      {Ring4, 0, 2, {1, 2}},    // equally long: toward b without wrapping
      {Ring4, 2, 0, {1, 0}},         {Mesh2x3, 0, 8, {1, 2, 5, 8}}, // column first, then row
      {Mesh3x2, 0, 7, {1, 3, 7}},                                   // column, row, plane
      {Torus4, 0, 15, {3, 15}},                                     // wraps in both coordinates
      {Torus4, 5, 6, {6}},           {Full4, 2, 2, {2}},
  };
  for (const TCase &c : cases) {
    TMachineFixture f;
    f.Options.CongestionOn = true;
    TMachine &m = f.Start(c.Topology.Topology, c.Topology.Size, c.Topology.Highest);
    m.CommunicationDelay(c.From, c.To, 1);
    std::vector<int32_t> reserved;
    for (int32_t v = 0; v <= c.Topology.Highest; ++v)
      if (!m.ProcessorRecord(v).Links.empty()) reserved.push_back(v);
    std::vector<int32_t> expected = c.Route;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reserved, expected) << c.Topology.Name << " " << c.From << " to " << c.To;
  }
}

TEST(MachineCommunication, CongestionDelaysFollowingPackets) {
  TMachineFixture f;
  f.Options.CongestionOn = true;
  TMachine &m = f.Start(TopologyLine, 8, 7);
  // Alone on the route, two packets cost what they cost without congestion: the second waits
  // one slot at processor 1.
  EXPECT_EQ(m.CommunicationDelay(0, 2, 6), 25);
  ASSERT_EQ(m.Processors[1].Links.size(), 1u);
  EXPECT_EQ(m.Processors[1].Links[0].Start, 2);
  EXPECT_EQ(m.Processors[1].Links[0].End, 3);
  // The same transfer at the same moment finds the slots taken.
  EXPECT_EQ(m.CommunicationDelay(0, 2, 6), 35);
  ASSERT_EQ(m.Processors[1].Links.size(), 1u);
  EXPECT_EQ(m.Processors[1].Links[0].End, 5);
  // Later single packets to processor 1 pass it in slots 8, 7 and 6: the gap closes and the
  // busy intervals merge into one.
  for (double time : {30, 25, 20}) {
    m.Processes[0].Time = time;
    EXPECT_EQ(m.CommunicationDelay(0, 1, 1), 10) << "at " << time;
  }
  ASSERT_EQ(m.Processors[1].Links.size(), 1u);
  EXPECT_EQ(m.Processors[1].Links[0].Start, 2);
  EXPECT_EQ(m.Processors[1].Links[0].End, 8);
}

TEST(MachineCommunication, OldReservationsAreForgotten) {
  TMachineFixture f;
  f.Options.CongestionOn = true;
  TMachine &m = f.Start(TopologyLine, 8, 7);
  m.CommunicationDelay(0, 1, 1); // slot 2 at processor 1
  m.Clock = 200;                 // far behind the clock now
  m.Processes[0].Time = 200;
  EXPECT_EQ(m.CommunicationDelay(0, 1, 1), 10);
  ASSERT_EQ(m.Processors[1].Links.size(), 1u);
  EXPECT_EQ(m.Processors[1].Links[0].Start, 42);
}

TEST(MachineCommunication, CongestionWithoutLinkDelayCostsNothing) {
  TMachineFixture f;
  f.Options.CongestionOn = true;
  f.Options.CommDelay = 0;
  TMachine &m = f.Start(TopologyLine, 8, 7);
  EXPECT_EQ(m.CommunicationDelay(0, 7, 30), 0);
  for (const TProcessor &r : m.Processors)
    EXPECT_TRUE(r.Links.empty());
}

TEST(MachineCommunication, ProcessorOutsideTheMachineEndsTheRun) {
  for (bool congestion : {false, true}) {
    for (auto [from, to] : {std::pair{0, 8}, std::pair{-1, 3}, std::pair{9, 0}}) {
      TMachineFixture f;
      f.Options.CongestionOn = congestion;
      TMachine &m = f.Start(TopologyHypercube, 3, 7);
      EXPECT_EQ(m.CommunicationDelay(from, to, 1), 0);
      EXPECT_EQ(m.MachineStatus, StatusInvalidProcessor) << from << " to " << to;
      for (const TProcessor &r : m.Processors)
        EXPECT_TRUE(r.Links.empty());
    }
  }
}

TEST(MachineCommunication, ProcessorTableBoundsTheMachine) {
  TMachineFixture f;
  TMachine &m = f.Start(TopologyHypercube, 10, 1023); // more processors than the table holds
  EXPECT_EQ(m.HighestProcessor(), MaxProcessorNumber);
  m.CommunicationDelay(0, 600, 1);
  EXPECT_EQ(m.MachineStatus, StatusInvalidProcessor);
}

} // namespace
} // namespace concurro
