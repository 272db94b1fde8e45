// The WebAssembly engine under node: the module the page imports loads, builds a document from
// file bytes, renders a page as SVG through the page's measureTextWidth, and turns a refusal into
// an Error carrying the engine's message. The module must have been built (target engine_wasm);
// a missing build fails here rather than skipping.
//   LUMADOC_ENGINE_WASM_DIR  folder with lumadoc_hwp.js and lumadoc_hwp.wasm (default build/engine_wasm)

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const wasmDir = path.resolve(process.env.LUMADOC_ENGINE_WASM_DIR ?? path.join(root, 'build/engine_wasm'));
const fixtures = path.resolve(root, '../shared/fixtures/hwp');

const calls = [];
globalThis.measureTextWidth = (font, text) => {
  calls.push(font);
  const size = Number(/([\d.]+)px/.exec(font)?.[1] ?? 16);
  return [...text].length * size * 0.5;
};

async function loadEngine() {
  const js = path.join(wasmDir, 'lumadoc_hwp.js');
  const wasm = path.join(wasmDir, 'lumadoc_hwp.wasm');
  assert.ok(existsSync(js) && existsSync(wasm), `engine not built in ${wasmDir} (build the engine_wasm target)`);
  const engine = await import(pathToFileURL(js).href);
  await engine.init(readFileSync(wasm));
  return engine;
}

const fixture = (name) => new Uint8Array(readFileSync(path.join(fixtures, name)));

test('renders the first page of an HWP and an HWPX document', async () => {
  const engine = await loadEngine();
  for (const [name, expected] of [
    ['hwp5_headerfooter.hwp', '첫 페이지'],
    ['hwpx_table_simple.hwpx', '>1</text>'],
  ]) {
    const doc = new engine.HwpDocument(fixture(name));
    try {
      assert.equal(doc.pageCount, 1, name);
      const svg = doc.renderPageSvg(0);
      assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="793\.71" height="1122\.51"/, name);
      assert.ok(svg.includes(expected), `${name}: ${expected} not in the page`);
      assert.ok(svg.trimEnd().endsWith('</svg>'), name);
      assert.throws(() => doc.renderPageSvg(1), RangeError);
    } finally {
      doc.free();
    }
  }
  assert.ok(calls.some((font) => font.includes('Noto')), 'measureTextWidth was not called');
});

test('the width measured by the page decides placement', async () => {
  const engine = await loadEngine();
  const doc = new engine.HwpDocument(fixture('hwp5_headerfooter.hwp'));
  const narrow = doc.renderPageSvg(0);
  const saved = globalThis.measureTextWidth;
  globalThis.measureTextWidth = (font, text) => saved(font, text) * 1.5;
  try {
    const wide = doc.renderPageSvg(0);
    // The header line's second run starts where the page says the first one ends.
    const xOf = (svg, text) => Number(new RegExp(`<text x="([\\d.]+)"[^>]*>${text}</text>`).exec(svg)[1]);
    const gap = (svg) => xOf(svg, '이것은 머리말입니다') - xOf(svg, 'Header ');
    assert.ok(Math.abs(gap(wide) - gap(narrow) * 1.5) < 0.05, `${gap(wide)} vs ${gap(narrow)}`);
  } finally {
    globalThis.measureTextWidth = saved;
    doc.free();
  }
});

test('a password-protected document throws an Error with the engine message', async () => {
  const engine = await loadEngine();
  assert.throws(() => new engine.HwpDocument(fixture('hwp5_password_12345.hwp')), {
    name: 'Error',
    message: '암호가 걸린 문서는 열 수 없습니다. 한글에서 암호를 해제한 뒤 다시 열어 주세요.',
  });
  assert.throws(() => new engine.HwpDocument(new Uint8Array([1, 2, 3])), {
    message: '한글 문서(HWP, HWPX)가 아닙니다.',
  });
});
