// The machine benchmark's WebAssembly build in headless Chromium, in a Web Worker as the page
// runs its core. Each workload runs in a browser of its own with a fresh profile, so that its
// first run starts from a cold engine (no compiled code cached from an earlier page).
//   node bench/web_bench.mjs [--dir DIR] [--rounds N] [letters...]
// DIR holds concurro-machine-bench.js and .wasm (default build-web/web; build them with
// cmake --build --preset web --target concurro-machine-bench). With several --dir the builds
// take turns, round by round. CONCURRO_V8_FLAGS goes to the browser's --js-flags.
// The "cpu" figures are the worker thread's processor time, read from /proc by the server.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from '../web/node_modules/playwright-core/index.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dirs = [];
let rounds = 1;
const letters = [];
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--dir') dirs.push(path.resolve(args[++i]));
  else if (args[i] === '--rounds') rounds = Number(args[++i]);
  else letters.push(args[i]);
}
if (!dirs.length) dirs.push(path.join(root, 'build-web/web'));
if (!letters.length) letters.push('a', 'b', 'c', 'd', 'e');

const page = `<!doctype html><meta charset="utf-8"><script>
const worker = new Worker('bench-worker.js');
window.lines = [];
worker.onmessage = ({ data }) => (data === null ? (window.done = true) : window.lines.push(data));
worker.onerror = (event) => (window.lines.push('! ' + event.message), (window.done = true));
worker.postMessage(location.search.slice(1).split(','));
</script>`;
// The worker asks the server for its own processor time (the server reads it from /proc), so
// that the figures mean the same as the native bench's under load.
const workerScript = `self.concurroCpuSeconds = () => {
  const request = new XMLHttpRequest();
  request.open('GET', '/cpu', false);
  request.send();
  return Number(request.responseText);
};
onmessage = ({ data }) => {
  self.Module = { arguments: data, print: (t) => postMessage(t), printErr: (t) => postMessage('! ' + t),
    postRun: [() => postMessage(null)], onAbort: () => postMessage(null) };
  importScripts('concurro-machine-bench.js');
};`;

// The processor time (schedstat, nanoseconds) of the benchmark's worker thread: the thread named
// DedicatedWorker in a renderer below the browser that uses `profile`.
const proc = (file) => { try { return fs.readFileSync(file, 'utf8'); } catch { return ''; } };
function workerThread(profile) {
  const parent = new Map();
  let browser = null;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    const stat = proc(`/proc/${pid}/stat`);
    parent.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!browser && proc(`/proc/${pid}/cmdline`).includes(`--user-data-dir=${profile}`) &&
        !proc(`/proc/${pid}/cmdline`).includes('--type=')) browser = pid;
  }
  const below = (pid) => { for (let p = pid; p && p !== '1' && p !== '0'; p = parent.get(p)) if (p === browser) return true; return false; };
  for (const [pid] of parent) {
    if (!below(pid)) continue;
    for (const tid of fs.readdirSync(`/proc/${pid}/task`, { throwIfNoEntry: false }) ?? [])
      if (proc(`/proc/${pid}/task/${tid}/comm`).startsWith('DedicatedWorker')) return `/proc/${pid}/task/${tid}`;
  }
  return null;
}
let served = dirs[0];
let profile = null;
let thread = null;
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://localhost').pathname.slice(1);
  if (name === 'cpu') {
    thread ??= workerThread(profile);
    const ns = thread ? Number(proc(`${thread}/schedstat`).split(' ')[0]) : NaN;
    return response.writeHead(200, { 'Content-Type': 'text/plain' }).end(String(ns / 1e9));
  }
  const own = { 'index.html': ['text/html', page], 'bench-worker.js': ['text/javascript', workerScript] }[name];
  if (own) return response.writeHead(200, { 'Content-Type': own[0] }).end(own[1]);
  const type = name.endsWith('.wasm') ? 'application/wasm' : 'text/javascript';
  fs.readFile(path.join(served, path.basename(name)), (error, data) => {
    if (error) response.writeHead(404).end();
    else response.writeHead(200, { 'Content-Type': type }).end(data);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const load = () => os.loadavg()[0].toFixed(2);
for (let round = 1; round <= rounds; ++round) {
  for (const dir of dirs) {
    served = dir;
    for (const letter of letters) {
      profile = fs.mkdtempSync(path.join(os.tmpdir(), 'concurro-bench-'));
      thread = null;
      const flags = process.env.CONCURRO_V8_FLAGS ? [`--js-flags=${process.env.CONCURRO_V8_FLAGS}`] : [];
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', ...flags] });
      const tab = context.pages()[0] ?? (await context.newPage());
      const loadBefore = load();
      await tab.goto(`${url}?${letter}`);
      await tab.waitForFunction(() => window.done, null, { timeout: 600000, polling: 200 });
      const lines = await tab.evaluate(() => window.lines);
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
      console.log(`# ${dirs.length > 1 ? dir + ' ' : ''}round ${round}, load ${loadBefore}-${load()}`);
      for (const line of lines) console.log(line);
    }
  }
}
server.close();
