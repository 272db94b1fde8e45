// The WebAssembly engine under node: the module the page imports loads, builds a document from
// file bytes, renders a page as SVG through the page's measureTextWidth, turns a refusal into
// an Error carrying the engine's message, and replaces an instance that aborted. The module must have been built (target engine_wasm);
// a missing build fails here rather than skipping.
//   LUMADOC_ENGINE_WASM_DIR  folder with lumadoc_hwp.js and lumadoc_hwp.wasm (default build/engine_wasm)

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import zlib from 'node:zlib';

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
      assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="793\.75" height="1122\.5"/, name);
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

test("the page's answer on a face is asked once per document and leaves that face out", async () => {
  const engine = await loadEngine();
  const asked = [];
  globalThis.fontFamilyAvailable = (name) => {
    asked.push(name);
    return name !== '바탕';
  };
  const doc = new engine.HwpDocument(fixture('hwp5_headerfooter.hwp'));
  try {
    const svg = doc.renderPageSvg(0) + doc.renderPageSvg(0);
    assert.ok(!svg.includes("'바탕'"), 'a face the page lacks is still named');
    assert.ok(svg.includes(`font-family="'Noto Serif CJK KR', 'NanumMyeongjo', serif"`));
    assert.deepEqual(asked.filter((name) => name === '바탕'), ['바탕']);
  } finally {
    delete globalThis.fontFamilyAvailable;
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

// A ZIP archive from [name, bytes, { deflate, size, crc }] entries; `size` and `crc` may declare
// what the data does not hold.
function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data, { deflate = false, packed = null, size = data.length, crc = zlib.crc32(data) } = {}] of entries) {
    const nameBytes = Buffer.from(name);
    const body = packed ?? (deflate ? zlib.deflateRawSync(data) : Buffer.from(data));
    const method = packed || deflate ? 8 : 0;
    const header = (central) => {
      const b = Buffer.alloc(central ? 46 : 30);
      let at = 0;
      const u16 = (v) => { b.writeUInt16LE(v, at); at += 2; };
      const u32 = (v) => { b.writeUInt32LE(v >>> 0, at); at += 4; };
      u32(central ? 0x02014b50 : 0x04034b50);
      if (central) u16(20);
      u16(20); u16(0); u16(method); u16(0); u16(0); u32(crc); u32(body.length); u32(size);
      u16(nameBytes.length); u16(0);
      if (central) { u16(0); u16(0); u16(0); u32(0); u32(offset); }
      return b;
    };
    locals.push(header(false), nameBytes, body);
    centrals.push(header(true), nameBytes);
    offset += 30 + nameBytes.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, directory, end]));
}

const NS = 'xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head"';

// An HWPX package with one section and, optionally, a picture part; `section` may be packed.
function hwpx({ section = Buffer.from(`<hs:sec ${NS}><hp:p/></hs:sec>`), sectionOptions = { deflate: true }, picture = null } = {}) {
  const pictureItem = picture ? '<opf:item id="image1" href="BinData/image1.png" media-type="image/png"/>' : '';
  const hpf = `<opf:package xmlns:opf="http://www.idpf.org/2007/opf/"><opf:manifest>
    <opf:item id="header" href="Contents/header.xml"/><opf:item id="section0" href="Contents/section0.xml"/>${pictureItem}
    </opf:manifest><opf:spine><opf:itemref idref="header"/><opf:itemref idref="section0"/></opf:spine></opf:package>`;
  return zip([
    ['mimetype', Buffer.from('application/hwp+zip')],
    ['Contents/content.hpf', Buffer.from(hpf), { deflate: true }],
    ['Contents/header.xml', Buffer.from(`<hh:head ${NS}/>`), { deflate: true }],
    ['Contents/section0.xml', section, sectionOptions],
    ...(picture ? [['BinData/image1.png', picture]] : []),
  ]);
}


test('a document over one of the caps is refused with the reader\'s message', async () => {
  const engine = await loadEngine();
  const declared = hwpx({ section: Buffer.alloc(0), sectionOptions: { packed: zlib.deflateRawSync(Buffer.alloc(0)), size: 450 * 2 ** 20, crc: 0 } });
  assert.throws(() => new engine.HwpDocument(declared), {
    name: 'Error',
    message: '문서가 너무 큽니다: 구역 XML 450 MB (최대 64 MB)',
  });
  // The engine is as good as before for the next document.
  const doc = new engine.HwpDocument(fixture('hwp5_headerfooter.hwp'));
  assert.ok(doc.renderPageSvg(0).includes('첫 페이지'));
  doc.free();
});

test('an engine instance that aborts is replaced, and the next document opens and renders', async () => {
  const engine = await loadEngine();
  await engine.ready();
  // Each of these keeps a 255 MB picture (stored, so that reading it is a copy) in the engine's
  // heap while it is open; kept open together they take the heap to its 2 GiB maximum, and the
  // open that needs more aborts.
  const big = hwpx({ picture: Buffer.alloc(255 * 2 ** 20, 7) });
  const open = [];
  let failure = null;
  for (let i = 0; i < 12 && !failure; i += 1) {
    try {
      open.push(new engine.HwpDocument(big));
    } catch (err) {
      failure = err;
    }
  }
  assert.ok(failure, `${open.length} documents opened without exhausting the heap`);
  assert.ok(open.length >= 4, `only ${open.length} opened before: ${failure.message}`);
  assert.match(failure.message, /^한글 엔진이 이 문서를 처리하다가 멈췄습니다\. .*\(.*Aborted/);
  // The documents still open on the broken instance fail the same way and let go quietly.
  assert.throws(() => open[0].pageCount, { message: /^한글 엔진이 이 문서를 처리하다가 멈췄습니다/ });
  for (const doc of open) doc.free();
  // Without a fresh instance no document is made on the broken one.
  assert.throws(() => new engine.HwpDocument(fixture('hwp5_headerfooter.hwp')), /await ready\(\)/);

  await engine.ready();
  const next = new engine.HwpDocument(fixture('hwp5_headerfooter.hwp'));
  try {
    assert.equal(next.pageCount, 1);
    assert.ok(next.renderPageSvg(0).includes('첫 페이지'));
  } finally {
    next.free();
  }
  // The fresh instance has the whole heap again: the large document opens.
  const again = new engine.HwpDocument(big);
  assert.equal(again.pageCount, 1);
  again.free();
});

test('an instance that cannot be made fails the start instead of leaving it waiting, and the next start succeeds', async () => {
  // A module of its own (a fresh import), so that its first start is the one that fails.
  const js = pathToFileURL(path.join(wasmDir, 'lumadoc_hwp.js'));
  js.search = '?instance-fails';
  const engine = await import(js.href);
  const bytes = readFileSync(path.join(wasmDir, 'lumadoc_hwp.wasm'));
  const original = WebAssembly.instantiate;
  WebAssembly.instantiate = () => Promise.reject(new RangeError('Out of memory'));
  let outcome;
  let timer;
  try {
    outcome = await Promise.race([
      engine.init(bytes).then(() => 'started', (err) => err),
      new Promise((resolve) => { timer = setTimeout(() => resolve('still waiting'), 5000); }),
    ]);
  } finally {
    clearTimeout(timer);
    WebAssembly.instantiate = original;
  }
  assert.ok(outcome instanceof RangeError, `the start: ${outcome}`);
  await engine.init(bytes);
  await engine.ready();
  const doc = new engine.HwpDocument(fixture('hwp5_headerfooter.hwp'));
  try {
    assert.equal(doc.pageCount, 1);
  } finally {
    doc.free();
  }
});

test('the HWP view\'s warm-up document is read, laid out and drawn like a reader\'s document', async () => {
  const { warmDocumentBytes } = await import(pathToFileURL(path.join(root, 'ui/views/hwp_warm_document.js')).href);
  const engine = await loadEngine();
  await engine.ready();
  calls.length = 0;
  const doc = new engine.HwpDocument(warmDocumentBytes());
  try {
    assert.equal(doc.pageCount, 1);
    const svg = doc.renderPageSvg(0);
    // Korean and Latin text, a bold heading and the table's cells with their borders and fill.
    for (const part of ['>과업 개요 </text>', '>Overview</text>', '>구분</text>', '>Requirements </text>',
      'font-weight="bold"', 'fill="#f2f2f2"']) {
      assert.ok(svg.includes(part), `${part} not in the page`);
    }
    assert.ok((svg.match(/<line /g) ?? []).length >= 3 * 4, 'table borders');
  } finally {
    doc.free();
  }
  // Measured in both families the engine maps faces to.
  for (const family of ['Noto Serif CJK KR', 'Noto Sans CJK KR']) {
    assert.ok(calls.some((font) => font.includes(family)), `${family} was not measured`);
  }
});
