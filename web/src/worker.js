// The page's worker: it owns the WebAssembly core and runs one Compile command at a time. While
// a session runs the worker is busy (it blocks when the session waits for a console line), so
// console lines and Stop come through shared memory (see mailbox.js); everything else comes
// as messages between sessions.
import { ConcurroCore, WorkFiles } from './core.js';
import { Mailbox } from './mailbox.js';

/* global createConcurroCore, importScripts */
importScripts('concurro-core.js');

let core = null;
let mailbox = null;

function workFiles() {
  const files = {};
  for (const name of WorkFiles) files[name] = core.readWorkFile(name);
  return files;
}

// The core loads as soon as the worker starts, before the page has said anything.
const loading = ConcurroCore.load(createConcurroCore);

// A short run of processes in a folder of its own, right after the page is told the core is
// ready. A WebAssembly engine first runs each function in code compiled for a quick start, has
// the functions that run long compiled again by its optimizing compiler meanwhile, and uses that
// code from the next call on: the machine's loop is called once for a whole run, so without this
// the user's first long run would stay in the slower code to its end.
const WarmUp = `PROGRAM WARMUP;
VAR R: ARRAY [1..16] OF INTEGER; I: INTEGER;
BEGIN
  FORALL I := 1 TO 16 DO
    VAR K, S: INTEGER;
    BEGIN
      S := I;
      FOR K := 1 TO 2000 DO S := (S * 3 + K) MOD 10007;
      R[I] := S
    END;
  WRITELN(R[1])
END.`;

function warmUp() {
  const own = ['onOutput', 'onTitle', 'onRun', 'waitForLine', 'stopRequested'];
  const saved = Object.fromEntries(own.map((name) => [name, core[name]]));
  Object.assign(core, { onOutput() {}, onTitle() {}, onRun() {}, waitForLine: () => null, stopRequested: () => false });
  try {
    core.compile(WarmUp, { lines: ['RUN'], directory: '/warm-up' });
  } catch {
    // Only a warm-up: the page's own sessions report what goes wrong.
  } finally {
    Object.assign(core, saved);
  }
}

async function start(buffer) {
  mailbox = new Mailbox(buffer);
  core = await loading;
  core.onOutput = (bytes) => postMessage({ type: 'output', bytes });
  core.onTitle = (bytes) => postMessage({ type: 'title', bytes });
  core.onRun = (run, record) => postMessage({ type: 'run', run, record }, [run.buffer, record.buffer]);
  core.stopRequested = () => mailbox.takeStop();
  core.waitForLine = () => {
    mailbox.takeStop(); // a Stop while no program runs has nothing to stop
    postMessage({ type: 'waiting', files: workFiles() });
    return mailbox.receiveLine();
  };
  postMessage({ type: 'ready' });
  setTimeout(warmUp, 0);
}

function compile({ program, inwks }) {
  if (inwks === null) core.deleteWorkFile('inwks.txt');
  else if (inwks !== undefined) core.writeWorkFile('inwks.txt', inwks);
  let result;
  try {
    result = core.compile(program);
  } catch (error) {
    // The core itself failed (out of memory, a fault): the page starts a new worker.
    postMessage({ type: 'crashed', message: String(error && error.message ? error.message : error) });
    return;
  }
  postMessage({ type: 'done', outcome: result.outcome, listing: result.listing, record: result.record, files: workFiles() });
}

onmessage = ({ data }) => {
  if (data.type === 'start') start(data.buffer);
  else if (data.type === 'compile') compile(data);
};
