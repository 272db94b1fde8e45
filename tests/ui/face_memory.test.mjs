import { test } from 'node:test';
import assert from 'node:assert/strict';

import { FACE_STORE_KEY, MAX_REMEMBERED_FACES, createFaceMemory } from '../../ui/views/face_memory.js';

// A storage like the page's, and a system with the faces in `installed`; probes are counted.
function setUp(stored, installed = new Set(['나눔고딕'])) {
  const items = new Map(stored === undefined ? [] : [[FACE_STORE_KEY, stored]]);
  const storage = { getItem: (key) => items.get(key) ?? null, setItem: (key, value) => items.set(key, String(value)) };
  const probed = [];
  const probe = (name) => {
    probed.push(name);
    return installed.has(name);
  };
  const saved = () => JSON.parse(items.get(FACE_STORE_KEY) ?? 'null');
  return { storage, probe, probed, saved, installed };
}

test('a face is measured once and its answer is there for the next run', () => {
  const first = setUp();
  const memory = createFaceMemory(first.storage, first.probe);
  assert.deepEqual(['나눔고딕', '맑은 고딕', '나눔고딕', '맑은 고딕'].map(memory.available), [true, false, true, false]);
  assert.deepEqual(first.probed, ['나눔고딕', '맑은 고딕']);
  assert.deepEqual(first.saved(), [['나눔고딕', true], ['맑은 고딕', false]]);
  assert.deepEqual(memory.pending(), []);

  // The next run answers from the memory without measuring, and measures each face once later.
  const next = setUp(JSON.stringify(first.saved()));
  const again = createFaceMemory(next.storage, next.probe);
  assert.deepEqual(['나눔고딕', '맑은 고딕'].map(again.available), [true, false]);
  assert.deepEqual(next.probed, []);
  assert.deepEqual(again.pending(), ['나눔고딕', '맑은 고딕']);
  assert.deepEqual(again.pending().map(again.check), [false, false]);
  assert.deepEqual(next.probed, ['나눔고딕', '맑은 고딕']);
  assert.deepEqual(again.pending(), []);
  assert.equal(again.check('나눔고딕'), false);
  assert.equal(next.probed.length, 2, 'a face measured in this run is not measured again');
});

test('a remembered answer that is no longer true is found out and put right', () => {
  // 맑은 고딕 was installed since the last run; 나눔고딕 was removed.
  const run = setUp(JSON.stringify([['맑은 고딕', false], ['나눔고딕', true], ['바탕', false]]), new Set(['맑은 고딕']));
  const memory = createFaceMemory(run.storage, run.probe);
  assert.deepEqual(['맑은 고딕', '나눔고딕', '바탕'].map(memory.available), [false, true, false]);
  assert.deepEqual(memory.pending().map(memory.check), [true, true, false]);
  // From then on the measured answer holds, and the memory has it.
  assert.deepEqual(['맑은 고딕', '나눔고딕'].map(memory.available), [true, false]);
  // The answers put right count as the newest.
  assert.deepEqual(run.saved(), [['바탕', false], ['맑은 고딕', true], ['나눔고딕', false]]);
  // A face checked before any document asked about it was never answered wrongly.
  const fresh = setUp(JSON.stringify([['맑은 고딕', false]]), new Set(['맑은 고딕']));
  assert.equal(createFaceMemory(fresh.storage, fresh.probe).check('맑은 고딕'), false);
  assert.deepEqual(fresh.saved(), [['맑은 고딕', true]]);
});

test('what the storage holds is used only where it is well formed, and a refusing storage costs only the memory', () => {
  const cases = [
    // [stored, remembered answers that are used]
    ['not json', []],
    [JSON.stringify({ '맑은 고딕': false }), []],
    [JSON.stringify([['맑은 고딕', 'no'], ['바탕'], [1, true], ['나눔고딕', true, 1], null, ['돋움', false]]), [['돋움', false]]],
  ];
  for (const [stored, used] of cases) {
    const run = setUp(stored);
    const memory = createFaceMemory(run.storage, run.probe);
    for (const name of ['맑은 고딕', '바탕', '나눔고딕', '돋움']) memory.available(name);
    assert.deepEqual(memory.pending().map((name) => [name, memory.available(name)]), used, stored);
    assert.deepEqual(run.probed, ['맑은 고딕', '바탕', '나눔고딕', '돋움'].filter((name) => !used.some(([n]) => n === name)), stored);
  }
  const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
  for (const storage of [refusing, null]) {
    const run = setUp();
    const memory = createFaceMemory(storage, run.probe);
    assert.deepEqual(['나눔고딕', '나눔고딕', '바탕'].map(memory.available), [true, true, false]);
    assert.deepEqual(run.probed, ['나눔고딕', '바탕']);
  }
});

test('the memory keeps the newest answers when it is full', () => {
  const run = setUp(JSON.stringify(Array.from({ length: MAX_REMEMBERED_FACES + 5 }, (_, i) => [`face ${i}`, false])));
  const memory = createFaceMemory(run.storage, run.probe);
  assert.equal(memory.available('face 3'), false);
  assert.deepEqual(run.probed, ['face 3'], 'the oldest answers were dropped when read');
  assert.equal(memory.available('face 7'), false);
  assert.deepEqual(run.probed, ['face 3'], 'a newer one was kept');
  memory.available('나눔고딕');
  const saved = run.saved();
  assert.equal(saved.length, MAX_REMEMBERED_FACES);
  assert.deepEqual(saved.at(-1), ['나눔고딕', true]);
  assert.deepEqual(saved.at(-2), ['face 3', false], 'a face measured again counts as new');
  assert.ok(!saved.some(([name]) => name === 'face 5'), 'the oldest answer left to make room');
});
