// Channels and messages: opening a channel on first use, send with the arrival time of the
// message, receive with waiting, and the readiness test "?".
#include <cmath>

#include "machine/machine.h"

namespace concurro {

int32_t TMachine::OpenChannel() {
  if (ChannelsOpen >= OpenableChannels) {
    MachineStatus = StatusTooManyChannels;
    return 0;
  }
  Channels[size_t(++ChannelsOpen)] = TChannel{};
  return ChannelsOpen;
}

int32_t TMachine::ChannelOf(TProcess &, int32_t address, bool open) {
  if (!InStore(address)) {
    MachineStatus = StatusIllegalReference;
    return 0;
  }
  int32_t number = Store[size_t(address)];
  if (number == 0) {
    if (!open) return 0;
    number = OpenChannel();
    if (number == 0) return 0;
    SetInteger(address, number);
  }
  // A channel variable holds 0 or the number of an open channel; anything else can only come
  // from a stale pointer into reused cells.
  if (!ChannelIsOpen(number)) {
    MachineStatus = StatusIllegalReference;
    return 0;
  }
  return number;
}

void TMachine::AddWaiter(TChannel &c, int32_t channel, TProcess &p) {
  if (p.WaitChannel == channel) return; // a process is listed once
  if (p.WaitChannel != 0) {
    // Listed with another channel: take it out there first.
    TChannel &old = Channels[size_t(p.WaitChannel)];
    int32_t prev = NoProcess;
    for (int32_t w = old.WaitHead; w != NoProcess; prev = w, w = Processes[size_t(w)].NextWaiter) {
      if (w != p.Number) continue;
      const int32_t after = p.NextWaiter;
      if (prev == NoProcess)
        old.WaitHead = after;
      else
        Processes[size_t(prev)].NextWaiter = after;
      if (old.WaitTail == w) old.WaitTail = prev;
      break;
    }
  }
  p.WaitChannel = channel;
  p.NextWaiter = NoProcess;
  if (c.WaitTail == NoProcess)
    c.WaitHead = p.Number;
  else
    Processes[size_t(c.WaitTail)].NextWaiter = p.Number;
  c.WaitTail = p.Number;
}

void TMachine::RemoveFirstWaiter(TChannel &c) {
  TProcess &w = Processes[size_t(c.WaitHead)];
  c.WaitHead = w.NextWaiter;
  if (c.WaitHead == NoProcess) c.WaitTail = NoProcess;
  w.NextWaiter = NoProcess;
  w.WaitChannel = 0;
}

// Send the value s[t] (converted to real for SendFloat) on the channel variable at s[t-1].
void TMachine::Send(TProcess &p, int32_t cells, bool floatValue) {
  const int32_t t = p.Top;
  const int32_t a = Store[size_t(t - 1)];
  if (!InStore(a)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  Trace(a);
  const int32_t number = ChannelOf(p, a, true);
  if (number == 0) return;
  TChannel &c = Channels[size_t(number)];
  const int32_t owner = CellOwner[size_t(a)];
  const int32_t d = CommunicationDelay(p.Processor, owner < 0 ? p.Processor : owner, cells);
  // A trace stop (Stopped) comes after the instruction: the message still goes out.
  if (MachineStatus != StatusRunning && MachineStatus != StatusStopped) return;
  if (MessageFreeHead == 0 && FreshMessage > MessagePoolSize) {
    MachineStatus = StatusChannelOverflow;
    return;
  }
  Charge(p, 3);
  int32_t m = MessageFreeHead;
  if (m != 0)
    MessageFreeHead = MessageNext[size_t(m)];
  else
    m = FreshMessage++;
  MessageTime[size_t(m)] = p.Time + d;
  MessageNext[size_t(m)] = 0;

  // The queue is kept in order of arrival; a message goes in front of later ones only where
  // their spacing leaves room, and a channel delivers at most one message every 3 units.
  if (c.Head == 0) {
    c.Head = m;
    c.Tail = m;
  } else if (MessageTime[size_t(c.Tail)] <= MessageTime[size_t(m)]) {
    // Arrival times never fall along the queue: a message arriving no earlier than the last
    // goes last, where the walk below would put it (a pipeline's queues grow long).
    const int32_t prev = c.Tail;
    MessageNext[size_t(prev)] = m;
    if (MessageTime[size_t(prev)] + 3 > MessageTime[size_t(m)])
      MessageTime[size_t(m)] = MessageTime[size_t(prev)] + 3;
    c.Tail = m;
  } else {
    int32_t prev = 0, q = c.Head;
    while (q != 0) {
      const double gap =
          prev == 0 ? 6 : std::trunc(MessageTime[size_t(q)] - MessageTime[size_t(prev)]);
      if (MessageTime[size_t(q)] > MessageTime[size_t(m)] && gap > 4) break;
      prev = q;
      q = MessageNext[size_t(q)];
    }
    MessageNext[size_t(m)] = q;
    if (q == 0) c.Tail = m;
    if (prev == 0) {
      c.Head = m;
    } else {
      MessageNext[size_t(prev)] = m;
      if (MessageTime[size_t(prev)] + 3 > MessageTime[size_t(m)])
        MessageTime[size_t(m)] = MessageTime[size_t(prev)] + 3;
    }
  }
  if (Recorder) {
    const int32_t id = Recorder->NewMessage(m), to = owner < 0 ? p.Processor : owner;
    Recorder->Record({p.Time, p.Number, p.Processor, number, id, to, TRunEventKind::Send, 0});
    Recorder->Record(
        {MessageTime[size_t(m)], p.Number, to, number, id, -1, TRunEventKind::Arrive, 0});
  }
  if (IsShared()) p.Time = MessageTime[size_t(m)];
  if (c.Head == m && c.WaitHead != NoProcess) {
    TProcess &w = Processes[size_t(c.WaitHead)];
    // Only a receiver that still waits is woken; one that runs retries by itself.
    if (w.Status == ProcessBlocked || w.Status == ProcessDelayed) {
      w.Status = ProcessDelayed;
      w.WakeTime = MessageTime[size_t(m)];
    }
  }
  if (floatValue) {
    MessageValue[size_t(m)] = RealMarker;
    MessageReal[size_t(m)] = double(Store[size_t(t)]);
    MessageIsReal[size_t(m)] = 1;
  } else {
    MessageValue[size_t(m)] = Store[size_t(t)];
    MessageReal[size_t(m)] = RealStore[size_t(t)];
    MessageIsReal[size_t(m)] = RealTag[t];
  }
  p.Top = t - 2;
  ++c.Count;
}

// Receive from the channel variable at a: push the value, or replace the top (ReceiveTop).
// A receiver that must wait gives up its processor and fetches the receive again when woken.
void TMachine::Receive(TProcess &p, int32_t a, bool replaceTop) {
  const int32_t number = ChannelOf(p, a, true);
  if (number == 0) return;
  TChannel &c = Channels[size_t(number)];
  if (p.ReceiveState == 0) p.ReceiveState = 1;
  if (c.FreeTime < Clock - 10) c.FreeTime = Clock - 10;

  if (c.Head == 0 || MessageTime[size_t(c.Head)] > p.Time) {
    GiveUpProcessor(p);
    AddWaiter(c, number, p);
    if (c.WaitHead == p.Number && c.Head != 0) {
      p.Status = ProcessDelayed;
      p.WakeTime = MessageTime[size_t(c.Head)];
    } else {
      p.Status = ProcessBlocked;
    }
    --p.Pc;
    NoSwitch = false;
    return;
  }
  if (p.ReceiveState != 2) {
    if (c.FreeTime > p.Time) {
      // The channel is still busy delivering: come back at its free time.
      p.Time = c.FreeTime;
      p.ReceiveState = 2;
      --p.Pc;
      NoSwitch = false;
      c.FreeTime += 3;
      return;
    }
    c.FreeTime += 3;
  }

  Charge(p, 3);
  const int32_t m = c.Head;
  if (Recorder)
    Recorder->Record({p.Time, p.Number, p.Processor, number, Recorder->MessageOf(m), -1,
                      TRunEventKind::Receive, 0});
  --c.Count;
  c.Head = MessageNext[size_t(m)];
  bool stored = true;
  if (!replaceTop) {
    if (p.Top + 1 > p.StackLimit) {
      MachineStatus = StatusStackOverflow;
      stored = false;
    } else {
      ++p.Top;
    }
  }
  if (stored) {
    Store[size_t(p.Top)] = MessageValue[size_t(m)];
    RealStore[size_t(p.Top)] = MessageReal[size_t(m)];
    RealTag[p.Top] = MessageIsReal[size_t(m)];
  }
  MessageNext[size_t(m)] = MessageFreeHead;
  MessageFreeHead = m;
  p.ReceiveState = 0;

  if (c.WaitHead == p.Number) RemoveFirstWaiter(c);
  if (c.WaitHead != NoProcess) {
    TProcess &w = Processes[size_t(c.WaitHead)];
    if (w.Status == ProcessBlocked || w.Status == ProcessDelayed) {
      if (c.Head == 0) {
        w.Status = ProcessBlocked;
      } else {
        w.Status = ProcessDelayed;
        w.WakeTime = MessageTime[size_t(c.Head)];
      }
    }
  }
}

bool TMachine::ChannelReady(TProcess &p, int32_t a) {
  const int32_t number = ChannelOf(p, a, false);
  if (number == 0) return false;
  const TChannel &c = Channels[size_t(number)];
  return c.Count > 0 && c.Head > 0 && MessageTime[size_t(c.Head)] <= p.Time;
}

} // namespace concurro
