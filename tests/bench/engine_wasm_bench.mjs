// Figures for the WebAssembly engine under node: module size, initialisation, and open + layout +
// SVG of every page of the longest shared sample document (and of the first six pages, what the
// viewer shows first). Text is measured by a stand-in for the page's canvas. Prints figures only.
//   node tests/bench/engine_wasm_bench.mjs [folder with lumadoc_hwp.js/.wasm]

import { readFileSync, statSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dir = path.resolve(process.argv[2] ?? process.env.LUMADOC_ENGINE_WASM_DIR ?? path.join(root, 'build/engine_wasm'));
const sample = path.resolve(root, '../shared/fixtures/hwp/hwp5_rfp_long_tables.hwp');
const ROUNDS = 5;

let measured = 0;
globalThis.measureTextWidth = (font, text) => {
  measured += 1;
  const size = Number(/([\d.]+)px/.exec(font)?.[1] ?? 16);
  let width = 0;
  for (const ch of text) width += ch.codePointAt(0) >= 0x1100 ? size : size * 0.55;
  return width;
};

const wasmPath = path.join(dir, 'lumadoc_hwp.wasm');
const t0 = performance.now();
const engine = await import(pathToFileURL(path.join(dir, 'lumadoc_hwp.js')).href);
await engine.init(readFileSync(wasmPath));
const initMs = performance.now() - t0;
const bytes = new Uint8Array(readFileSync(sample));

function run(maxPages) {
  const start = performance.now();
  const doc = new engine.HwpDocument(bytes);
  const opened = performance.now();
  const pages = Math.min(doc.pageCount, maxPages);
  let svgBytes = 0;
  for (let i = 0; i < pages; i += 1) svgBytes += doc.renderPageSvg(i).length;
  doc.free();
  return { total: performance.now() - start, open: opened - start, pages, svgBytes };
}

function best(maxPages) {
  run(maxPages); // warm-up
  const runs = Array.from({ length: ROUNDS }, () => run(maxPages));
  runs.sort((a, b) => a.total - b.total);
  return runs[Math.floor(ROUNDS / 2)];
}

const all = best(Infinity);
const six = best(6);
const callsPerRun = measured / (2 * (ROUNDS + 1));
console.log(`wasm module: ${statSync(wasmPath).size} bytes (${(statSync(wasmPath).size / 1048576).toFixed(2)} MB), init ${initMs.toFixed(1)} ms`);
console.log(`${path.basename(sample)}: ${bytes.length} bytes`);
console.log(`  all ${all.pages} pages: median ${all.total.toFixed(1)} ms (open + paginate ${all.open.toFixed(1)} ms), ${all.svgBytes} chars of SVG`);
console.log(`  first ${six.pages} pages: median ${six.total.toFixed(1)} ms (open + paginate ${six.open.toFixed(1)} ms)`);
console.log(`  measureTextWidth calls per run: about ${Math.round(callsPerRun)}`);
