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

test('the first visit loads the compiler under a plain static server', async () => {
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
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
  await command('EXIT');
  await sessionEnded();
  assert.equal(await page.locator('#pane-errors').textContent(), 'No Errors');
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

test('a reload finds the program kept', async () => {
  const program = await page.evaluate(() => document.querySelector('.cm-content').innerText);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  assert.match(program, /PROGRAM LOOP/);
  assert.equal(await page.evaluate(() => document.querySelector('.cm-content').innerText), program);
});
