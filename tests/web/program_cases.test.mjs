// The end-to-end cases of tests/programs/ through the WebAssembly core in Node: the program and
// its console lines must give byte for byte the transcript and work files that the native
// runner expects. One core serves all cases in turn, as one page serves compile after compile.
//   node --test tests/web/program_cases.test.mjs   (after web/build.sh; CONCURRO_WEB_BUILD
//   names another build folder, CONCURRO_PROGRAMS_DIR another cases folder)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { ConcurroCore } from '../../web/src/core.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = process.env.CONCURRO_WEB_BUILD || path.join(root, 'build-web/web');
const casesDir = process.env.CONCURRO_PROGRAMS_DIR || path.join(root, 'tests/programs');

// The console input as the scripted console reads it: lines end at LF, a CR before the LF is
// dropped, and a last line without LF still counts.
function splitLines(bytes) {
  const lines = [];
  let start = 0;
  while (start < bytes.length) {
    let end = bytes.indexOf(0x0a, start);
    if (end < 0) end = bytes.length;
    let line = bytes.subarray(start, end);
    if (line.length && line[line.length - 1] === 0x0d) line = line.subarray(0, line.length - 1);
    lines.push(line);
    start = end + 1;
  }
  return lines;
}

const read = (file) => (fs.existsSync(file) ? new Uint8Array(fs.readFileSync(file)) : null);

// The first differing line, shown between bars so that trailing blanks show.
function firstDifference(expected, actual) {
  const a = Buffer.from(expected).toString('latin1').split('\n');
  const b = Buffer.from(actual).toString('latin1').split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i)
    if (a[i] !== b[i]) return `line ${i + 1}:\n- |${a[i] ?? '(none)'}|\n+ |${b[i] ?? '(none)'}|`;
  return 'the same lines';
}

function expectSame(what, expected, actual) {
  if (expected === null) return;
  assert.ok(actual !== null, `${what}: the file was not left behind`);
  if (Buffer.compare(Buffer.from(expected), Buffer.from(actual)) !== 0)
    assert.fail(`${what} differs at ${firstDifference(expected, actual)}`);
}

const createConcurroCore = createRequire(import.meta.url)(path.join(buildDir, 'concurro-core.js'));
const core = await ConcurroCore.load(createConcurroCore, {
  wasmBinary: fs.readFileSync(path.join(buildDir, 'concurro-core.wasm')),
});

const names = fs
  .readdirSync(casesDir)
  .filter((name) => name.endsWith('.ccf'))
  .map((name) => name.slice(0, -4))
  .sort();
assert.ok(names.length > 0, `no cases in ${casesDir}`);

for (const name of names) {
  test(name, async () => {
    const stem = path.join(casesDir, name);
    const transcript = read(`${stem}.out`);
    const errorListing = read(`${stem}.errorwks`);
    const output = read(`${stem}.outwks`);
    assert.ok(transcript || errorListing || output, `${name} has nothing to compare`);
    core.deleteWorkFile('inwks.txt');
    const inwks = read(`${stem}.inwks`);
    if (inwks) core.writeWorkFile('inwks.txt', inwks);

    const chunks = [];
    core.onOutput = (bytes) => chunks.push(bytes);
    core.compile(read(`${stem}.ccf`), {
      lines: splitLines(read(`${stem}.in`) ?? new Uint8Array()),
    });

    expectSame(`console transcript (${name}.out)`, transcript, Buffer.concat(chunks));
    expectSame(`errorwks.txt (${name}.errorwks)`, errorListing, core.readWorkFile('errorwks.txt'));
    expectSame(`outwks.txt (${name}.outwks)`, output, core.readWorkFile('outwks.txt'));
  });
}
