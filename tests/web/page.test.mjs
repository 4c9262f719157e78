// The page in headless Chromium (the system's browser, driven by playwright-core), served by a
// plain static server from build-web/dist (web/build.sh builds it; CONCURRO_WEB_DIST names
// another folder). A person's round: the first visit, a program with errors and its marks,
// a run in the console, Stop on an endless loop, and the program kept across a reload.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from '../../web/node_modules/playwright-core/index.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = process.env.CONCURRO_WEB_DIST || path.join(root, 'build-web/dist');

let server;
let context;
let page;
let profile;
let url;

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForServer(port) {
  for (let i = 0; i < 100; ++i) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => (socket.end(), resolve(true)));
      socket.on('error', () => resolve(false));
    });
    if (up) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the static server did not start');
}

before(async () => {
  assert.ok(fs.existsSync(path.join(dist, 'index.html')), `no page in ${dist}: run web/build.sh`);
  const port = await freePort();
  server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', dist],
    { stdio: 'ignore' });
  await waitForServer(port);
  url = `http://127.0.0.1:${port}/`;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'concurro-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  server?.kill();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

const consoleText = () => page.locator('#console-output').textContent();

async function typeProgram(text) {
  await page.locator('#editor .cm-content').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  // Typed line by line: the editor keeps the indentation of the line before.
  for (const line of text.split('\n')) {
    await page.keyboard.insertText(line.trimStart());
    await page.keyboard.press('Enter');
  }
}

async function command(line) {
  await page.locator('#console-input').fill(line);
  await page.locator('#console-input').press('Enter');
}

async function waitForConsole(pattern) {
  try {
    await page.waitForFunction(
      (source) => new RegExp(source).test(document.getElementById('console-output').textContent),
      pattern.source, { timeout: 15000 });
  } catch (error) {
    throw new Error(`the console never matched ${pattern}:\n${await consoleText()}`);
  }
}

const sessionEnded = () => page.waitForSelector('#compile:not([disabled])', { timeout: 15000 });

test('a first visit under a plain static server works at once; the first Compile reloads it isolated', async () => {
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  assert.equal(await page.evaluate(() => crossOriginIsolated), false);
  await typeProgram("PROGRAM FIRST;\nBEGIN\nWRITELN('FIRST RUN')\nEND.");
  // Compile reloads the page (it may take a while for the service worker to be ready): the
  // console is looked at in the reloaded page only.
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('#compile');
  await reloaded;
  await waitForConsole(/Ready\n\*$/);
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.match(await page.evaluate(() => document.querySelector('.cm-content').innerText), /PROGRAM FIRST/);
  await command('RUN');
  await waitForConsole(/FIRST RUN\n[\s\S]*Ready\n\*$/);
  await command('EXIT');
  await sessionEnded();
});

test('a program with errors gets its marks on the lines the listing names', async () => {
  await typeProgram('PROGRAM BAD;\nVAR X: INTEGER;\nBEGIN\nX := 3 +;\nY := 1\nEND.');
  await page.click('#compile');
  await sessionEnded();
  const listing = await page.locator('#pane-errors').textContent();
  assert.match(listing, /COMPILATION ERRORS/);
  const marked = await page.$$eval('.cm-lintRange-error', (ranges) =>
    ranges.map((r) => r.closest('.cm-line') && [...document.querySelectorAll('.cm-line')].indexOf(r.closest('.cm-line')) + 1));
  assert.ok(marked.includes(4) && marked.includes(5), `marks on lines ${marked}`);
  assert.ok(!marked.includes(1) && !marked.includes(3));
  assert.equal(await page.locator('.cm-gutter-lint .cm-lint-marker-error').count(), 2);
});

test('a run in the console shows the output, and EXIT ends the session', async () => {
  await typeProgram("PROGRAM SUM;\nVAR I, S: INTEGER;\nBEGIN\nS := 0;\nFOR I := 1 TO 10 DO S := S + I;\nWRITELN('SUM IS ', S)\nEND.");
  await page.click('#compile');
  await waitForConsole(/Ready\n\*$/);
  await command('RUN');
  await waitForConsole(/SUM IS\s+55\n[\s\S]*Ready\n\*$/);
  assert.equal(await page.locator('#status').textContent(), 'The program ended');
  await command('EXIT');
  await sessionEnded();
  assert.equal(await page.locator('#pane-errors').textContent(), 'No Errors');
});

test('a run-time error is named in the status line and marked on its line', async () => {
  await typeProgram('PROGRAM RANGE;\nVAR A: ARRAY [1..3] OF INTEGER; I: INTEGER;\nBEGIN\nI := 5;\nA[I] := 1\nEND.');
  await page.click('#compile');
  await waitForConsole(/Ready\n\*$/);
  await command('RUN');
  await waitForConsole(/HALT AT 5 [\s\S]*Ready\n\*$/);
  assert.match(await page.locator('#status').textContent(), /^Run-time error at line 5: \S/);
  const marked = await page.$$eval('.cm-lintRange-error', (ranges) =>
    ranges.map((r) => [...document.querySelectorAll('.cm-line')].indexOf(r.closest('.cm-line')) + 1));
  assert.deepEqual([...new Set(marked)], [5]);
  await command('EXIT');
  await sessionEnded();
  assert.equal(await page.locator('.cm-lintRange-error').count(), marked.length, 'the mark stays after the session');
});

test('Stop ends an endless loop as at a breakpoint and the session goes on', async () => {
  await typeProgram('PROGRAM LOOP;\nVAR I: INTEGER;\nBEGIN\nI := 0;\nWHILE TRUE DO I := I + 1\nEND.');
  await page.click('#compile');
  await waitForConsole(/Ready\n\*$/);
  await command('RUN');
  await page.waitForTimeout(500);
  assert.ok(await page.locator('#stop').isEnabled());
  await page.click('#stop');
  await waitForConsole(/Break At 5 {2}In Procedure LOOP\s+Process Number {2}0\n[\s\S]*\*$/);
  await command('WRITE 0 I');
  await waitForConsole(/WRITE 0 I\n\s*\d+\n/);
  const counted = Number(/WRITE 0 I\n\s*(\d+)\n/.exec(await consoleText())[1]);
  assert.ok(counted > 1000, `the loop ran ${counted} times before Stop`);
  await command('EXIT');
  await sessionEnded();
});

test('the timeline and the utilization chart show a FORK/JOIN run at every stop', async () => {
  // Two workers forked onto processors 1 and 2; the main program joins them. Line 6 is the
  // worker's loop, 8 and 9 the FORKs.
  await typeProgram(['PROGRAM FJ;', 'ARCHITECTURE SHARED(3);', 'VAR A, B: INTEGER;',
    'PROCEDURE WORK(VAR X: INTEGER; N: INTEGER);', 'VAR J: INTEGER;',
    'BEGIN X := 0; FOR J := 1 TO N DO X := X + J END;', 'BEGIN',
    'FORK (@ 1) WORK(A, 300);', 'FORK (@ 2) WORK(B, 200);', 'JOIN; JOIN;', 'WRITELN(A, B)', 'END.'].join('\n'));
  await page.click('#compile');
  await waitForConsole(/Ready\n\*$/);
  await page.click('#tabs button[data-tab="timeline"]');
  const drawn = () => page.evaluate(() => document.getElementById('timeline').timelineView.drawn);
  assert.equal((await drawn()).intervalCount, 0, 'nothing is drawn before a run');

  // A breakpoint in the worker: the picture of the run so far comes at the stop.
  await command('BREAK 6');
  await command('RUN');
  await waitForConsole(/Break At 6/);
  await page.waitForFunction(() => document.getElementById('timeline').timelineView.drawn.intervalCount > 0);
  const atBreak = await drawn();
  // With another tab in front the next stop's picture waits, and is drawn when the tab is shown.
  await page.click('#tabs button[data-tab="errors"]');
  await command('CLEAR BREAK 6');
  await command('CONT');
  await waitForConsole(/45150\s+20100\n[\s\S]*\*$/);
  assert.equal((await drawn()).intervalCount, atBreak.intervalCount);
  await page.click('#tabs button[data-tab="timeline"]');
  await page.waitForFunction((before) =>
    document.getElementById('timeline').timelineView.drawn.intervalCount > before, atBreak.intervalCount);

  const picture = await drawn();
  assert.deepEqual(picture.lanes, ['Processor 0', 'Processor 1', 'Processor 2']);
  for (const lane of [0, 1, 2]) {
    const running = picture.intervals.filter((i) => i.lane === lane && i.state === 'running');
    assert.ok(running.length > 0, `processor ${lane} runs something`);
    if (lane > 0) assert.ok(running.every((i) => i.process === lane), `processor ${lane} runs its worker alone`);
  }
  // By process, the main program's lane shows it blocked in JOIN.
  await page.click('#timeline-by-process');
  const byProcess = await drawn();
  assert.deepEqual(byProcess.lanes, ['Process 0', 'Process 1', 'Process 2']);
  assert.ok(byProcess.intervals.some((i) => i.lane === 0 && i.state === 'blocked'));
  await page.click('#timeline-by-process');

  // Hovering names the process, its state and the line where the interval began; a click takes
  // the editor to that line.
  const worker = picture.intervals.find((i) => i.lane === 2 && i.state === 'running');
  assert.ok(worker.line >= 6 && worker.line <= 9, `the worker began on line ${worker.line}`);
  const middle = { x: worker.x + Math.min(worker.width, 400) / 2, y: worker.y + 12 };
  await page.locator('#timeline').hover({ position: middle });
  assert.match(await page.locator('#timeline-hover').textContent(),
    new RegExp(`Process 2 running on processor 2, .* from line ${worker.line}$`));
  await page.locator('#timeline').click({ position: middle });
  assert.equal(await page.evaluate(() =>
    [...document.querySelectorAll('.cm-line')].indexOf(document.querySelector('.cm-activeLine')) + 1), worker.line);

  // The bars are the figures UTILIZATION reports since the start.
  await command('UTILIZATION');
  await waitForConsole(/SINCE LAST BREAK\n(.*\n){3}Ready\n\*$/);
  const report = (await consoleText()).split('SINCE LAST BREAK').at(-1);
  await command('EXIT');
  await sessionEnded();
  const reported = [...report.matchAll(/^\s+(\d+)\s+(\d+)\s+\d+$/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  await page.click('#tabs button[data-tab="utilization"]');
  const bars = await page.evaluate(() => document.getElementById('utilization').utilizationChart.drawn.bars);
  assert.deepEqual(bars.map((b) => [b.processor, b.percent]), reported);
  assert.equal(bars.length, 3);
  assert.ok(bars.every((b) => b.percent > 0 && b.percent <= 100));
});

test('a reload finds the program kept', async () => {
  const program = await page.evaluate(() => document.querySelector('.cm-content').innerText);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  assert.match(program, /PROGRAM FJ/);
  assert.equal(await page.evaluate(() => document.querySelector('.cm-content').innerText), program);
});

test('help shows its pages (the Markdown reader loads on the first look)', async () => {
  await page.click('#help');
  await page.waitForSelector('#pane-help h1', { timeout: 15000 });
  assert.ok((await page.locator('#pane-help a').count()) > 0);
});
