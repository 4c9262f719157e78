// Channels: the order of a queue and its spacing, and who is woken when messages come and go.
// The processes are bare records driven through Send and Receive directly, so that each test
// can put a receiver in exactly the state it is about.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

constexpr int32_t ChannelVariable = 20; // a cell of the main program's block

struct TChannelFixture : TMachineFixture {
  TMachine &M;
  TChannelFixture() : M(Start()) {}

  TProcess &Add(double time, uint8_t status = ProcessRunning, int32_t processor = 1) {
    const int32_t n = M.ProcessCount++;
    M.Processes.emplace_back();
    TProcess &p = M.Processes[size_t(n)];
    p.Number = n;
    p.Processor = processor;
    M.Processor(processor); // its processor's entry, as creating a process makes it
    p.Time = time;
    p.Status = status;
    p.StackBase = 1000 + 100 * n;
    p.Top = p.StackBase - 1;
    p.StackLimit = p.StackBase + 29;
    p.Pc = 50;
    return p;
  }
  void Send(TProcess &p, int32_t value) {
    M.Store[size_t(++p.Top)] = ChannelVariable;
    M.Store[size_t(++p.Top)] = value;
    M.CurrentProcess = p.Number;
    M.Send(p, 1, false);
  }
  void Receive(TProcess &p) {
    M.CurrentProcess = p.Number;
    M.Receive(p, ChannelVariable, false);
  }
  const TChannel &Channel() const { return M.Channels[size_t(M.Store[ChannelVariable])]; }
  std::vector<double> Arrivals() const {
    std::vector<double> times;
    for (int32_t m = Channel().Head; m > 0; m = M.MessageNext[size_t(m)])
      times.push_back(M.MessageTime[size_t(m)]);
    return times;
  }
  std::vector<int32_t> Cells() const { // the message cells queued, in order
    std::vector<int32_t> cells;
    for (int32_t m = Channel().Head; m > 0; m = M.MessageNext[size_t(m)])
      cells.push_back(m);
    return cells;
  }
  std::vector<int32_t> Waiters() const {
    std::vector<int32_t> list;
    for (int32_t w = Channel().WaitHead; w != NoProcess; w = M.Processes[size_t(w)].NextWaiter)
      list.push_back(w);
    return list;
  }
};

// In shared memory a message arrives when its sender has paid for the send; a channel delivers
// one message every 3 units, and an early message goes in front only where the spacing of the
// queue leaves room.
TEST(MachineChannel, QueueOrderAndSpacing) {
  TChannelFixture f;
  TProcess &a = f.Add(50), &b = f.Add(50);
  f.Send(a, 1);
  f.Send(b, 2);
  EXPECT_EQ(f.Arrivals(), (std::vector<double>{53, 56}));
  EXPECT_EQ(a.Time, 53);
  EXPECT_EQ(b.Time, 56); // the sender waits until its message is in place
  EXPECT_EQ(f.Channel().Count, 2);

  TChannelFixture g;
  for (double time : {97, 107, 92, 101, 98})
    g.Send(g.Add(time), 0);
  // 95 goes in front (room before 100); 104 after 100 (the gap of 5 before 100 leaves room
  // only behind it); 101 finds no room before 110 except after 104, and is spaced to 107.
  EXPECT_EQ(g.Arrivals(), (std::vector<double>{95, 100, 104, 107, 110}));
  EXPECT_EQ(g.M.Processes.back().Time, 107);
}

TEST(MachineChannel, ValuesAndRealsTravelWhole) {
  TChannelFixture f;
  TProcess &s = f.Add(0), &r = f.Add(100);
  s.Top = s.StackBase - 1;
  f.M.SetInteger(++s.Top, ChannelVariable);
  f.M.SetReal(++s.Top, 2.75);
  f.M.Send(s, 1, false);
  f.M.SetInteger(++s.Top, ChannelVariable);
  f.M.SetInteger(++s.Top, 7);
  f.M.Send(s, 1, true); // SendFloat: the integer travels as a real
  f.M.SetInteger(++s.Top, ChannelVariable);
  f.M.SetInteger(++s.Top, RealMarker); // an integer that happens to equal the real mark
  f.M.Send(s, 1, false);
  for (int i = 0; i < 3; ++i)
    f.Receive(r);
  EXPECT_TRUE(f.M.IsReal(r.Top - 2));
  EXPECT_EQ(f.M.Store[size_t(r.Top - 2)], RealMarker);
  EXPECT_EQ(f.M.RealStore[size_t(r.Top - 2)], 2.75);
  EXPECT_TRUE(f.M.IsReal(r.Top - 1));
  EXPECT_EQ(f.M.RealStore[size_t(r.Top - 1)], 7.0);
  EXPECT_FALSE(f.M.IsReal(r.Top));
  EXPECT_EQ(f.M.Store[size_t(r.Top)], RealMarker);
  EXPECT_EQ(f.Channel().Count, 0);
  EXPECT_EQ(f.M.MachineStatus, StatusRunning);
}

TEST(MachineChannel, ReceiverWaitsAndIsWokenForTheArrival) {
  TChannelFixture f;
  f.M.Clock = 20;
  TProcess &r = f.Add(15), &s = f.Add(30);
  f.Receive(r);
  EXPECT_EQ(r.Status, ProcessBlocked);
  EXPECT_EQ(r.Pc, 49); // the receive is fetched again when woken
  EXPECT_EQ(f.Waiters(), std::vector<int32_t>{r.Number});
  f.Send(s, 5);
  EXPECT_EQ(r.Status, ProcessDelayed);
  EXPECT_EQ(r.WakeTime, 33);
  // Woken, it finds the message; the channel is free again from its last delivery on.
  r.Status = ProcessRunning;
  r.Pc = 50;
  r.Time = 40;
  f.Receive(r);
  EXPECT_EQ(f.M.Store[size_t(r.Top)], 5);
  EXPECT_EQ(r.Time, 43);
  EXPECT_TRUE(f.Waiters().empty());
  EXPECT_EQ(r.ReceiveState, 0);
}

TEST(MachineChannel, BusyChannelMakesTheReceiverComeBack) {
  TChannelFixture f;
  f.M.Clock = 100;
  TProcess &s = f.Add(10), &r = f.Add(95);
  f.Send(s, 1);
  f.Send(s, 2);
  f.Receive(r); // FreeTime from the clock: 90, then 93
  EXPECT_EQ(r.Time, 98);
  f.Receive(r); // FreeTime 96 is before the receiver's 98: taken at once
  EXPECT_EQ(r.Time, 101);
  TProcess &late = f.Add(90);
  f.Send(s, 3);
  f.Receive(late); // the channel is free only at 96: come back then
  EXPECT_EQ(late.Time, 96);
  EXPECT_EQ(late.ReceiveState, 2);
  EXPECT_EQ(late.Pc, 49);
  EXPECT_EQ(late.Status, ProcessRunning);
  late.Pc = 50;
  f.Receive(late);
  EXPECT_EQ(f.M.Store[size_t(late.Top)], 3);
  EXPECT_EQ(late.Time, 99);
}

// Only a receiver that still waits is woken or put back to wait; one that has been woken and
// runs (or is ready to run) retries by itself, and is never listed twice.
TEST(MachineChannel, WakingTouchesOnlyWaitingReceivers) {
  TChannelFixture f;
  f.M.Clock = 100;
  TProcess &a = f.Add(95), &sender = f.Add(200), &b = f.Add(300);
  f.Receive(a);
  ASSERT_EQ(a.Status, ProcessBlocked);
  f.Send(sender, 1); // arrives at 203
  ASSERT_EQ(a.Status, ProcessDelayed);

  // The scheduler has woken a; before it retries, an earlier message becomes the head...
  a.Status = ProcessReady;
  TProcess &early = f.Add(150);
  f.Send(early, 2);
  EXPECT_EQ(a.Status, ProcessReady);
  // ...and b, whose clock is past both arrivals, takes the head.
  f.Receive(b);
  EXPECT_EQ(f.M.Store[size_t(b.Top)], 2);
  EXPECT_EQ(a.Status, ProcessReady);
  EXPECT_EQ(f.Waiters(), std::vector<int32_t>{a.Number});

  // a retries before the remaining message's arrival: it waits again, listed once, delayed
  // until that arrival because it is the first waiter.
  a.Status = ProcessRunning;
  a.Pc = 50;
  a.Time = 180;
  f.Receive(a);
  EXPECT_EQ(f.Waiters(), std::vector<int32_t>{a.Number});
  EXPECT_EQ(a.Status, ProcessDelayed);
  EXPECT_EQ(a.WakeTime, 203);

  // A second receiver waits behind it, blocked; when a takes the last message the next one is
  // left blocked on the empty queue.
  TProcess &c = f.Add(100);
  f.Receive(c);
  EXPECT_EQ(c.Status, ProcessBlocked);
  EXPECT_EQ(f.Waiters(), (std::vector<int32_t>{a.Number, c.Number}));
  a.Status = ProcessRunning;
  a.Pc = 50;
  a.Time = 210;
  f.Receive(a);
  EXPECT_EQ(f.M.Store[size_t(a.Top)], 1);
  EXPECT_EQ(f.Waiters(), std::vector<int32_t>{c.Number});
  EXPECT_EQ(c.Status, ProcessBlocked);
}

TEST(MachineChannel, ReadinessTest) {
  TChannelFixture f;
  TProcess &s = f.Add(10), &r = f.Add(12);
  EXPECT_FALSE(f.M.ChannelReady(r, ChannelVariable)); // not opened: opens nothing
  EXPECT_EQ(f.M.Store[ChannelVariable], 0);
  f.Send(s, 1); // arrives at 13
  EXPECT_FALSE(f.M.ChannelReady(r, ChannelVariable));
  r.Time = 13;
  EXPECT_TRUE(f.M.ChannelReady(r, ChannelVariable));
}

TEST(MachineChannel, FullPoolAndFullTable) {
  TChannelFixture f;
  TProcess &s = f.Add(0);
  for (int i = 0; i < MessagePoolSize; ++i)
    f.Send(s, i);
  ASSERT_EQ(f.M.MachineStatus, StatusRunning);
  f.Send(s, 0);
  EXPECT_EQ(f.M.MachineStatus, StatusChannelOverflow);
  EXPECT_EQ(f.Channel().Count, MessagePoolSize);

  TChannelFixture g;
  TProcess &t = g.Add(0);
  for (int32_t i = 0; i < OpenableChannels; ++i) {
    g.M.Store[size_t(++t.Top)] = 100 + i;
    g.M.Store[size_t(++t.Top)] = 0;
    g.M.Send(t, 1, false);
  }
  ASSERT_EQ(g.M.MachineStatus, StatusRunning);
  g.M.Store[size_t(++t.Top)] = 100 + OpenableChannels;
  g.M.Store[size_t(++t.Top)] = 0;
  g.M.Send(t, 1, false);
  EXPECT_EQ(g.M.MachineStatus, StatusTooManyChannels);
}

// A send takes the cell given back last, then the cells never used, in order; the pool is full
// only when every cell is queued; a new run starts again from cell 1 and channel 1.
TEST(MachineChannel, MessageCellsAreReusedLastFreedFirst) {
  TChannelFixture f;
  TProcess &s = f.Add(0), &r = f.Add(1000);
  for (int i = 0; i < 3; ++i)
    f.Send(s, i);
  f.Receive(r);
  f.Receive(r);
  for (int i = 0; i < 3; ++i)
    f.Send(s, i);
  EXPECT_EQ(f.Cells(), (std::vector<int32_t>{3, 2, 1, 4}));
  for (int i = 4; i < MessagePoolSize; ++i)
    f.Send(s, i);
  ASSERT_EQ(f.M.MachineStatus, StatusRunning);
  EXPECT_EQ(f.Channel().Count, MessagePoolSize);
  f.Send(s, 0);
  EXPECT_EQ(f.M.MachineStatus, StatusChannelOverflow);

  f.M.RunInit();
  TProcess &t = f.Add(0);
  f.Send(t, 7);
  EXPECT_EQ(f.M.Store[ChannelVariable], 1);
  EXPECT_EQ(f.Cells(), std::vector<int32_t>{1});
  EXPECT_EQ(f.Channel().Count, 1);
}

} // namespace
} // namespace concurro
