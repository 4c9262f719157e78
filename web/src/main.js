// The browser workbench: the editor, the debugger console, the lower pane (error listing,
// results, graph, program input, the timeline and utilization of the run, help) and the menus.
// The session runs in a worker.
import { EditorView, keymap, lineNumbers, highlightActiveLine, drawSelection } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { HighlightStyle, syntaxHighlighting, bracketMatching } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { tags } from '@lezer/highlight';

import { concurroLanguage } from './language.js';
import { WorkerSession } from './session.js';
import { latin1Text } from './core.js';
import { TimelineView, UtilizationChart } from './timeline.js';

const StorageKey = 'concurro.program';
const InputStorageKey = 'concurro.inwks';
const $ = (id) => document.getElementById(id);

// ---- the editor ---------------------------------------------------------------------------
const colours = HighlightStyle.define([
  { tag: tags.keyword, color: '#0028a0', fontWeight: 'bold' },
  { tag: tags.standard(tags.name), color: '#00787f' },
  { tag: tags.comment, color: '#6e6e6e', fontStyle: 'italic' },
  { tag: tags.string, color: '#a01e1e' },
  { tag: tags.number, color: '#8c2896' },
]);

let saveTimer = 0;
const editor = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: localStorage.getItem(StorageKey) ?? '',
    extensions: [
      lineNumbers(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      bracketMatching(),
      concurroLanguage,
      syntaxHighlighting(colours),
      lintGutter(),
      keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab,
        { key: 'F9', run: () => (compile(), true) }]),
      EditorView.updateListener.of((update) => {
        if (!update.docChanged) return;
        clearTimeout(saveTimer);
        saveTimer = setTimeout(keepProgram, 300);
      }),
    ],
  }),
});
window.addEventListener('beforeunload', keepProgram);

function keepProgram() {
  clearTimeout(saveTimer);
  localStorage.setItem(StorageKey, editor.state.doc.toString());
}

function setProgram(text, name) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
  editor.dispatch(setDiagnostics(editor.state, []));
  keepProgram();
  if (name) fileName = name;
  showFileName();
}

let fileName = 'program.ccf';
function showFileName() {
  $('file-name').textContent = fileName;
}

// ---- the console --------------------------------------------------------------------------
const consoleOutput = $('console-output');
const consoleInput = $('console-input');
const inputHistory = [];
let historyAt = 0;
const MaxConsoleText = 400000;

function appendConsole(text) {
  const atEnd = consoleOutput.scrollTop + consoleOutput.clientHeight >= consoleOutput.scrollHeight - 4;
  consoleOutput.textContent += text;
  const all = consoleOutput.textContent;
  if (all.length > MaxConsoleText) consoleOutput.textContent = all.slice(all.length - MaxConsoleText);
  if (atEnd) consoleOutput.scrollTop = consoleOutput.scrollHeight;
}

consoleInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    const line = consoleInput.value;
    consoleInput.value = '';
    if (line !== '' && inputHistory[inputHistory.length - 1] !== line) inputHistory.push(line);
    historyAt = inputHistory.length;
    if (!session.running) return;
    appendConsole(line + '\n');
    session.sendLine(line);
  } else if (event.key === 'ArrowUp' && historyAt > 0) {
    consoleInput.value = inputHistory[--historyAt];
    event.preventDefault();
  } else if (event.key === 'ArrowDown' && historyAt < inputHistory.length) {
    consoleInput.value = inputHistory[++historyAt] ?? '';
    event.preventDefault();
  } else if (event.key === 'c' && event.ctrlKey && consoleInput.selectionStart === consoleInput.selectionEnd) {
    session.stop();
    event.preventDefault();
  }
});

// ---- the lower pane -------------------------------------------------------------------------
function showTab(name) {
  for (const tab of document.querySelectorAll('#tabs button'))
    tab.classList.toggle('active', tab.dataset.tab === name);
  for (const pane of document.querySelectorAll('.pane'))
    pane.hidden = pane.id !== `pane-${name}`;
  if (name === 'timeline' || name === 'utilization') {
    showPendingRun();
    // A view that was hidden at its last change has a size now: it draws at once, not only when
    // its resize is observed later.
    (name === 'timeline' ? timeline : utilization).paint();
  }
}
for (const tab of document.querySelectorAll('#tabs button'))
  tab.addEventListener('click', () => showTab(tab.dataset.tab));

function showWorkFiles(files) {
  if (!files) return;
  const text = (name) => (files[name] ? latin1Text(files[name]) : '');
  $('pane-results').textContent = text('outwks.txt');
  $('pane-graph').textContent = text('graphwks.txt');
}

const inputFile = $('pane-input');
inputFile.value = localStorage.getItem(InputStorageKey) ?? '';
inputFile.addEventListener('input', () => localStorage.setItem(InputStorageKey, inputFile.value));

// ---- the pictures of the run ------------------------------------------------------------------
function goToLine(line) {
  const doc = editor.state.doc;
  if (line < 1 || line > doc.lines) return;
  const at = doc.line(line).from;
  editor.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  editor.focus();
}

const timeline = new TimelineView($('timeline'), {
  onLine: goToLine,
  onHover: (text) => ($('timeline-hover').textContent = text),
});
const utilization = new UtilizationChart($('utilization'));
$('timeline-by-process').addEventListener('change', () => timeline.setLanesByProcess($('timeline-by-process').checked));
$('timeline-all').addEventListener('click', () => timeline.showAll());

// The last stop's run, not yet read: it is read and drawn when its tab is shown.
let pendingRun = null;
function showPendingRun() {
  if (!pendingRun) return;
  const read = pendingRun;
  pendingRun = null;
  showRun(read());
}

function showRun(run) {
  timeline.setRun(run);
  utilization.setRun(run);
  if (!run) {
    $('run-summary').textContent = '';
    return;
  }
  const speedup = run.parallelTime > 0 ? (run.sequentialTime / run.parallelTime).toFixed(2) : '-';
  $('run-summary').textContent = `${run.program}: sequential time ${run.sequentialTime}, parallel time ` +
    `${run.parallelTime}, speedup ${speedup}, ${run.processorsUsed} processor(s) used, ` +
    `${run.contextSwitches} context switch(es)`;
}

// ---- compiling and running ------------------------------------------------------------------
const session = new WorkerSession('worker.js');
session.onOutput = appendConsole;
session.onTitle = (title) => ($('console-title').textContent = title);
session.onRun = (readRun, record) => {
  pendingRun = readRun;
  if (!$('pane-timeline').hidden || !$('pane-utilization').hidden) showPendingRun();
  if (record) showRunEnd(record);
};
session.onWaiting = (files) => {
  showWorkFiles(files);
  if (!$('status').dataset.end) $('status').textContent = 'Debugger: EXIT ends the session';
};
session.onDone = ({ outcome, listing, record, files, crash }) => {
  setRunning(false);
  showWorkFiles(files);
  // The session's record (the batch record of the core) says why it failed and where the
  // compile errors are; a worker that crashed leaves none.
  if (!record) listing = `The session failed: ${crash}`;
  else if (record.compile === 'failed') listing = record.failure;
  $('pane-errors').textContent = listing;
  const errors = record ? record.errors : [];
  markErrors(record);
  $('status').textContent = errors.length ? `${errors.length} error mark(s)` : outcome === 'NoErrors' ? 'No Errors' : '';
  delete $('status').dataset.end;
  if (outcome !== 'NoErrors') showTab('errors');
};

// How a run stopped, from its record: in the status line, and a run-time error marked on its line.
function showRunEnd(record) {
  const texts = {
    normal: 'The program ended',
    deadlock: 'Deadlock',
    stopped: 'Stopped: the debugger waits for a command',
    limit: `Stopped at the ${record.limit} limit`,
    error: record.error ? `Run-time error at line ${record.error.line}: ${record.error.message}` : '',
  };
  $('status').textContent = texts[record.end] ?? '';
  $('status').dataset.end = record.end;
  markErrors(record);
}

// The marks of a record: each compile error under its symbol ("column" is where the listing's
// "^" stands, just after the symbol: the mark covers the character before it), a run-time
// error on its whole line.
function markErrors(record) {
  const doc = editor.state.doc;
  const diagnostics = [];
  for (const e of record ? record.errors : []) {
    if (e.line < 1 || e.line > doc.lines) continue;
    const line = doc.line(e.line);
    const at = Math.min(line.from + e.column - 1, line.to);
    const from = Math.max(line.from, at - 1);
    const to = Math.max(Math.min(at, line.to), Math.min(from + 1, line.to));
    diagnostics.push({ from, to, severity: 'error', message: `${e.number} ${e.message}`.trim() });
  }
  const failure = record && record.end === 'error' ? record.error : null;
  if (failure && failure.line >= 1 && failure.line <= doc.lines) {
    const line = doc.line(failure.line);
    diagnostics.push({ from: line.from, to: line.to, severity: 'error', message: failure.message });
  }
  editor.dispatch(setDiagnostics(editor.state, diagnostics));
}

function setRunning(running) {
  $('compile').disabled = running;
  $('stop').disabled = !running;
  document.body.classList.toggle('running', running);
}

// Set on a first visit: Compile reloads the page first (see the start below).
let compileHook = null;

function compile() {
  if (compileHook) return compileHook();
  if (session.running) return;
  keepProgram();
  consoleOutput.textContent = '';
  $('pane-errors').textContent = '';
  $('status').textContent = 'Compiling';
  delete $('status').dataset.end;
  editor.dispatch(setDiagnostics(editor.state, []));
  pendingRun = null;
  showRun(null);
  const inwks = inputFile.value === '' ? null : inputFile.value.replace(/\n?$/, '\n');
  if (session.compile(editor.state.doc.toString(), inwks)) {
    setRunning(true);
    consoleInput.focus();
  }
}
$('compile').addEventListener('click', compile);
$('stop').addEventListener('click', () => session.stop());

// ---- files and examples ---------------------------------------------------------------------
// A file is read as UTF-8 when it is valid UTF-8, else as Latin-1; CR LF and CR become LF.
function decodeFile(buffer) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(buffer);
  } catch {
    text = latin1Text(new Uint8Array(buffer));
  }
  return text.replace(/\r\n?/g, '\n');
}

$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', async () => {
  const file = $('open-file').files[0];
  if (!file) return;
  setProgram(decodeFile(await file.arrayBuffer()), file.name);
  $('open-file').value = '';
});

$('save').addEventListener('click', () => {
  const blob = new Blob([editor.state.doc.toString()], { type: 'text/plain' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = fileName.endsWith('.ccf') ? fileName : `${fileName}.ccf`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

const examples = fetch('examples.json').then((r) => r.json());
examples.then((list) => {
  for (const example of list) {
    const option = document.createElement('option');
    option.value = example.name;
    option.textContent = example.name;
    $('examples').append(option);
  }
});
$('examples').addEventListener('change', async () => {
  const name = $('examples').value;
  $('examples').value = '';
  const example = (await examples).find((e) => e.name === name);
  if (example) setProgram(example.text, example.name);
});

// ---- help -----------------------------------------------------------------------------------
const help = fetch('help.json').then((r) => r.json());
async function showHelp(page) {
  const pages = await help;
  const { marked } = await import('marked'); // loaded when help is first opened
  const html = marked.parse(pages[page] ?? pages['index.md'] ?? '');
  $('pane-help').innerHTML = html;
  for (const link of $('pane-help').querySelectorAll('a')) {
    const target = link.getAttribute('href');
    if (target && pages[target.split('#')[0]] !== undefined) {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        showHelp(target.split('#')[0]);
      });
    } else if (target) {
      link.target = '_blank';
      link.rel = 'noopener';
    }
  }
  $('pane-help').scrollTop = 0;
  showTab('help');
}
$('help').addEventListener('click', () => showHelp('index.md'));

// ---- start ------------------------------------------------------------------------------------
showFileName();
setRunning(false);
$('compile').disabled = true;
$('status').textContent = 'Loading the compiler';
performance.mark('concurro-editor'); // the editor takes typing from here on
const CompileAfterLoad = 'concurro.compileAfterLoad';

function ready() {
  $('compile').disabled = false;
  $('status').textContent = 'Ready';
  document.body.dataset.ready = 'true';
  performance.mark('concurro-ready');
}

if (globalThis.crossOriginIsolated) {
  session.start().then(
    () => {
      ready();
      if (sessionStorage.getItem(CompileAfterLoad)) {
        sessionStorage.removeItem(CompileAfterLoad);
        compile();
      }
    },
    (error) => ($('status').textContent = `The compiler did not load: ${error.message}`));
} else if (globalThis.concurroIsolation && !sessionStorage.getItem(CompileAfterLoad)) {
  // A first visit: the page works at once, while the service worker that gives the isolation
  // the console needs installs (isolation.js); the first Compile reloads the page under it and
  // compiles after the reload. The compiler's files are fetched meanwhile, so that the reload
  // finds them in the cache.
  compileHook = () => {
    keepProgram();
    sessionStorage.setItem(CompileAfterLoad, '1');
    $('status').textContent = 'Loading the compiler';
    $('compile').disabled = true;
    globalThis.concurroIsolation.then(() => location.reload(), (error) => {
      sessionStorage.removeItem(CompileAfterLoad);
      $('status').textContent = `The compiler cannot run in this browser here: ${error.message}`;
    });
  };
  ready();
  // After the page's load, so as not to hold it up.
  const prefetch = () => {
    for (const file of ['worker.js', 'concurro-core.js', 'concurro-core.wasm']) fetch(file).catch(() => {});
  };
  if (document.readyState === 'complete') prefetch();
  else addEventListener('load', prefetch, { once: true });
} else {
  sessionStorage.removeItem(CompileAfterLoad);
  $('status').textContent = 'This page needs to be served from localhost or over https.';
}
