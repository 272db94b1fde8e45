import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';

import { crc32, deflateFixed, warmDocumentBytes } from '../../ui/views/hwp_warm_document.js';

const bytes = (text) => new TextEncoder().encode(text);
const everyByte = Uint8Array.from({ length: 256 }, (_, i) => i);

test('deflateFixed output inflates to its input and crc32 agrees with zlib', () => {
  const cases = [
    // [name, input]
    ['empty', new Uint8Array(0)],
    ['one byte', bytes('a')],
    ['every byte value, both code lengths', everyByte],
    ['Korean text in UTF-8', bytes('과업 개요 가나다 Overview')],
    ['long run', new Uint8Array(5000).fill(0x8f)],
  ];
  for (const [name, input] of cases) {
    assert.deepEqual(new Uint8Array(zlib.inflateRawSync(deflateFixed(input))), input, name);
    assert.equal(crc32(input), zlib.crc32(input), name);
  }
});

// The central directory's entries, read back the way an unzipper does.
function entries(archive) {
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  const end = archive.length - 22;
  assert.equal(view.getUint32(end, true), 0x06054b50);
  const out = {};
  let at = view.getUint32(end + 16, true);
  for (let i = 0; i < view.getUint16(end + 10, true); i += 1) {
    assert.equal(view.getUint32(at, true), 0x02014b50);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const packed = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const local = view.getUint32(at + 42, true);
    const name = new TextDecoder().decode(archive.subarray(at + 46, at + 46 + nameLength));
    assert.equal(view.getUint32(local, true), 0x04034b50, name);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const body = archive.subarray(start, start + packed);
    const data = method === 8 ? new Uint8Array(zlib.inflateRawSync(body)) : body;
    assert.equal(data.length, size, name);
    assert.equal(crc32(data), crc, name);
    out[name] = new TextDecoder().decode(data);
    at += 46 + nameLength;
  }
  return out;
}

test('the warm-up document is an HWPX package whose parts are complete', () => {
  const parts = entries(warmDocumentBytes());
  assert.deepEqual(Object.keys(parts), ['mimetype', 'Contents/content.hpf', 'Contents/header.xml', 'Contents/section0.xml']);
  assert.equal(parts.mimetype, 'application/hwp+zip');
  for (const name of ['Contents/header.xml', 'Contents/section0.xml']) {
    assert.ok(parts[name].trimEnd().endsWith(name.endsWith('header.xml') ? '</hh:head>' : '</hs:sec>'), name);
  }
  assert.deepEqual(warmDocumentBytes(), warmDocumentBytes());
});
