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
