// Builds the page into a folder that any static server can serve:
//   node web/build.mjs [OUT]   (default build-web/dist; the core must be built first)
// app.js (a module; what only help needs is split off into a chunk loaded on demand) and
// worker.js are bundled with esbuild; the examples and the help pages are
// collected into examples.json and help.json; the core's loader and .wasm are copied.
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(web);
const out = path.resolve(process.argv[2] ?? path.join(root, 'build-web/dist'));
const core = process.env.CONCURRO_WEB_BUILD ?? path.join(root, 'build-web/web');

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });

const common = { outdir: out, bundle: true, minify: true, target: ['chrome100', 'firefox100', 'safari15'], logLevel: 'warning' };
await build({ ...common, entryPoints: { app: path.join(web, 'src/main.js') }, format: 'esm', splitting: true, chunkNames: '[name]-[hash]' });
await build({ ...common, entryPoints: { worker: path.join(web, 'src/worker.js') }, format: 'iife' });

for (const name of fs.readdirSync(path.join(web, 'static')))
  fs.copyFileSync(path.join(web, 'static', name), path.join(out, name));
for (const name of ['concurro-core.js', 'concurro-core.wasm'])
  fs.copyFileSync(path.join(core, name), path.join(out, name));

const examples = fs
  .readdirSync(path.join(root, 'examples'))
  .filter((name) => name.endsWith('.ccf'))
  .sort()
  .map((name) => ({ name, text: fs.readFileSync(path.join(root, 'examples', name), 'utf8') }));
fs.writeFileSync(path.join(out, 'examples.json'), JSON.stringify(examples));

const help = {};
for (const name of fs.readdirSync(path.join(root, 'docs/help')).filter((n) => n.endsWith('.md')))
  help[name] = fs.readFileSync(path.join(root, 'docs/help', name), 'utf8');
fs.writeFileSync(path.join(out, 'help.json'), JSON.stringify(help));

let total = 0;
for (const name of fs.readdirSync(out).sort()) {
  const size = fs.statSync(path.join(out, name)).size;
  total += size;
  console.log(`${name.padEnd(22)} ${(size / 1024).toFixed(1).padStart(8)} KiB`);
}
console.log(`${'total'.padEnd(22)} ${(total / 1024).toFixed(1).padStart(8)} KiB`);
