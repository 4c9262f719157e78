// The page's side of the worker: starts it, sends a Compile, hands over console lines and Stop
// through the mailbox, and reports what the worker says.
import { latin1Bytes, latin1Text, utf8Text } from './core.js';
import { Mailbox } from './mailbox.js';

export class WorkerSession {
  constructor(workerUrl) {
    this.workerUrl = workerUrl;
    this.lines = []; // typed but not yet taken by the session
    this.running = false;
    this.onOutput = () => {};
    this.onTitle = () => {};
    this.onWaiting = () => {};
    // At every stop: a function that reads the recorded run (the timeline's data), and the
    // run's batch record.
    this.onRun = () => {};
    this.onDone = () => {};
  }

  // Resolves when the core is loaded.
  start() {
    this.mailbox = Mailbox.create();
    this.worker = globalThis.concurroWorker ?? new Worker(this.workerUrl); // see isolation.js
    globalThis.concurroWorker = null;
    this.ready = new Promise((resolve, reject) => {
      this.worker.onerror = (event) => reject(new Error(event.message || 'the worker failed'));
      this.worker.onmessage = ({ data }) => {
        if (data.type === 'ready') resolve();
        else this.receive(data);
      };
    });
    this.worker.postMessage({ type: 'start', buffer: this.mailbox.buffer });
    return this.ready;
  }

  receive(data) {
    switch (data.type) {
      case 'output':
        this.onOutput(latin1Text(data.bytes));
        break;
      case 'title':
        this.onTitle(latin1Text(data.bytes));
        break;
      case 'run': {
        // The run's picture can be large: it is read only when it is to be drawn. One that
        // cannot be read gives null, and the session goes on.
        const bytes = data.run;
        const run = () => {
          try {
            return JSON.parse(utf8Text(bytes)); // ASCII: the core escapes every other byte
          } catch {
            return null;
          }
        };
        let record = null;
        try {
          record = JSON.parse(utf8Text(data.record));
        } catch {}
        this.onRun(run, record);
        break;
      }
      case 'waiting':
        this.onWaiting(data.files);
        this.deliver();
        break;
      case 'done':
        this.running = false;
        this.onDone({ outcome: data.outcome, listing: latin1Text(data.listing), record: data.record, files: data.files });
        break;
      case 'crashed':
        this.running = false;
        this.worker.terminate();
        this.onDone({ outcome: 'Failed', listing: '', record: null, files: null, crash: data.message });
        this.start();
        break;
    }
  }

  // The Compile command; inwks (text) becomes inwks.txt, null deletes it.
  compile(program, inwks) {
    if (this.running) return false;
    this.running = true;
    this.lines = [];
    this.worker.postMessage({ type: 'compile', program: latin1Bytes(program), inwks: inwks === null ? null : latin1Bytes(inwks) });
    return true;
  }

  // A console line typed by the user.
  sendLine(text) {
    if (!this.running) return;
    this.lines.push(latin1Bytes(text));
    this.deliver();
  }

  deliver() {
    if (this.lines.length && this.mailbox.isEmpty()) this.mailbox.put(this.lines.shift());
  }

  stop() {
    if (this.running) this.mailbox.requestStop();
  }
}
