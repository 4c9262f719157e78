// The JavaScript face of the WebAssembly core: the Compile command on a console fed line by
// line, the work files, and Stop. The same class serves the page's worker and the Node tests.
// The core speaks bytes; the page reads and writes them as Latin-1, as the window does.

export const WorkDirectory = '/work';
export const WorkFiles = ['tempwks.txt', 'errorwks.txt', 'outwks.txt', 'graphwks.txt', 'inwks.txt'];
// The Compile command's outcomes, by the core's numbers.
export const Outcomes = ['NoText', 'NoErrors', 'CompileErrors', 'Failed'];

// How often (milliseconds) a running program's output is handed to the page.
const FlushInterval = 50;

export function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const code = text.charCodeAt(i);
    bytes[i] = code < 256 ? code : 0x3f; // '?' for what Latin-1 cannot hold
  }
  return bytes;
}

export function latin1Text(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return text;
}

export const utf8Text = (bytes) => new TextDecoder().decode(bytes);

const toBytes = (value) => (typeof value === 'string' ? latin1Bytes(value) : value);

export class ConcurroCore {
  // factory: the loader's createConcurroCore; options go to it (wasmBinary, locateFile).
  static async load(factory, options = {}) {
    const core = new ConcurroCore();
    core.module = await factory({ ...options, concurroHost: core.host() });
    core.module.FS.mkdirTree(WorkDirectory);
    return core;
  }

  constructor() {
    this.lines = [];
    this.running = false;
    this.lastFlush = 0;
    // Set by the user of the class. onOutput and onTitle receive a Uint8Array. waitForLine is
    // called when the session needs a console line and none is queued: it returns the line
    // (bytes) or null for the end of the input, and may block (the page's worker waits on
    // shared memory). stopRequested is asked at every poll of a running program.
    this.onOutput = () => {};
    this.onTitle = () => {};
    // onRun receives, at every stop, the recorded run as the timeline's JSON (bytes) and the
    // run's record as the batch JSON (bytes, UTF-8).
    this.onRun = () => {};
    this.waitForLine = () => null;
    this.stopRequested = () => false;
  }

  // The Compile command on `program` (text or bytes). `lines` are the first console lines;
  // then waitForLine is asked. Returns { outcome, listing, record } when the session has ended
  // (the session runs to its end before this returns): record is the batch record of the
  // Compile command (how it compiled, its errors with line and column, why it failed, how the
  // last run ended). The work files are those of `directory` (WorkDirectory unless given).
  compile(program, { lines = [], directory = WorkDirectory } = {}) {
    if (this.running) throw new Error('a session is running already');
    const m = this.module;
    this.lines = lines.map(toBytes);
    this.running = true;
    this.lastFlush = now();
    const text = toBytes(program);
    const textAddress = m._malloc(text.length + 1);
    if (directory !== WorkDirectory) m.FS.mkdirTree(directory);
    const dirBytes = latin1Bytes(directory + '\0');
    const dirAddress = m._malloc(dirBytes.length);
    try {
      m.HEAPU8.set(text, textAddress);
      m.HEAPU8.set(dirBytes, dirAddress);
      const outcome = m._concurro_compile(textAddress, text.length, dirAddress);
      const listingAddress = m._concurro_listing();
      const listing = m.HEAPU8.slice(listingAddress, listingAddress + m._concurro_listing_length());
      const recordAddress = m._concurro_record();
      const record = JSON.parse(utf8Text(m.HEAPU8.subarray(recordAddress, m.HEAPU8.indexOf(0, recordAddress))));
      return { outcome: Outcomes[outcome] ?? 'Failed', listing, record };
    } finally {
      m._free(textAddress);
      m._free(dirAddress);
      this.running = false;
      this.lines = [];
    }
  }

  // A work file's bytes, or null when it does not exist.
  readWorkFile(name) {
    const path = `${WorkDirectory}/${name}`;
    if (!this.module.FS.analyzePath(path).exists) return null;
    return this.module.FS.readFile(path);
  }

  writeWorkFile(name, contents) {
    this.module.FS.writeFile(`${WorkDirectory}/${name}`, toBytes(contents));
  }

  deleteWorkFile(name) {
    const path = `${WorkDirectory}/${name}`;
    if (this.module.FS.analyzePath(path).exists) this.module.FS.unlink(path);
  }

  // What web_session.cpp calls.
  host() {
    let next = null; // the line lineLength announced, for takeLine
    return {
      lineLength: () => {
        next = this.lines.length ? this.lines.shift() : this.waitForLine();
        if (next === null || next === undefined) return -1;
        next = toBytes(next);
        return next.length;
      },
      takeLine: () => next,
      write: (bytes) => this.onOutput(bytes),
      setTitle: (bytes) => this.onTitle(bytes),
      runStopped: (run, record) => this.onRun(run, record),
      poll: () => {
        let wanted = this.stopRequested() ? PollStop : 0;
        const t = now();
        if (t - this.lastFlush >= FlushInterval) {
          this.lastFlush = t;
          wanted |= PollFlush;
        }
        return wanted;
      },
    };
  }
}

const PollStop = 1;
const PollFlush = 2;

function now() {
  return globalThis.performance ? performance.now() : Date.now();
}
