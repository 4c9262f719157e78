// The shared memory between the page and its worker while a session runs: one console line at
// a time, the end of the input, and the Stop flag. The page writes, the worker waits.
//   control[0]  0 empty, 1 a line is there, 2 the end of the input
//   control[1]  the line's length in bytes
//   control[2]  1 when Stop was pressed
const Capacity = 1 << 16;
const Empty = 0;
const LineThere = 1;
const InputEnded = 2;

export class Mailbox {
  static create() {
    return new Mailbox(new SharedArrayBuffer(16 + Capacity));
  }

  constructor(buffer) {
    this.buffer = buffer;
    this.control = new Int32Array(buffer, 0, 4);
    this.data = new Uint8Array(buffer, 16, Capacity);
  }

  // The page: true when the worker has taken the last line (a new one may be put).
  isEmpty() {
    return Atomics.load(this.control, 0) === Empty;
  }

  // The page: hands over a line (bytes, cut at the capacity) or, with null, the end of the input.
  put(line) {
    if (line === null) {
      Atomics.store(this.control, 0, InputEnded);
    } else {
      const bytes = line.subarray(0, Capacity);
      this.data.set(bytes);
      Atomics.store(this.control, 1, bytes.length);
      Atomics.store(this.control, 0, LineThere);
    }
    Atomics.notify(this.control, 0);
  }

  // The page: Stop.
  requestStop() {
    Atomics.store(this.control, 2, 1);
  }

  // The worker: waits for a line; null at the end of the input.
  receiveLine() {
    while (Atomics.load(this.control, 0) === Empty) Atomics.wait(this.control, 0, Empty);
    const state = Atomics.load(this.control, 0);
    const line = state === LineThere ? this.data.slice(0, Atomics.load(this.control, 1)) : null;
    Atomics.store(this.control, 0, Empty);
    return line;
  }

  // The worker: whether Stop was pressed since it last asked.
  takeStop() {
    return Atomics.exchange(this.control, 2, 0) === 1;
  }
}
