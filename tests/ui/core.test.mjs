import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  assocRowModel,
  safeDecode,
  fileNameOf,
  hasScheme,
  splitPrefix,
  resolveRelative,
  slugify,
  nextUniqueId,
  isPdf,
  isHwp,
  classifyTarget,
  createThrottle,
  createOpenQueue,
  splitFrontMatter,
  frontMatterHtml,
  matchIdIgnoringCase,
  isWithinFolder,
  shortcutOf,
  describeFailure,
  firstDroppedPath,
  compactHtml,
  expandHtml,
} from '../../ui/core.js';

test('safeDecode decodes every escape and keeps the input when decoding fails', () => {
  const cases = [
    ['a%20b', 'a b'],
    ['a%2Fb', 'a/b'],
    ['a%23b', 'a#b'],
    ['a%3Fb', 'a?b'],
    ['a+b', 'a+b'],
    ['%ED%95%9C%EA%B8%80', '한글'],
    ['plain', 'plain'],
    ['', ''],
    ['100% notes', '100% notes'],
    ['100%', '100%'],
    ['%zz', '%zz'],
    ['%4', '%4'],
    ['ok%20then%', 'ok%20then%'], // one bad escape keeps the whole input
    ['%FF', '%FF'], // not UTF-8
    ['%C3', '%C3'], // truncated sequence
    ['%ED%A0%80', '%ED%A0%80'], // encoded surrogate
  ];
  for (const [input, expected] of cases) {
    assert.equal(safeDecode(input), expected, input);
  }
});

test('hasScheme recognises schemes, drive letters and scheme-relative references', () => {
  const cases = [
    ['https://example.com/a', true],
    ['http://x', true],
    ['HTTPS://X', true],
    ['mailto:x', true],
    ['data:x', true],
    ['C:/x.png', true],
    ['a+b:x', true],
    ['a.b-c:x', true],
    ['//server/x', true],
    ['./a.md', false],
    ['a.md', false],
    ['#x', false],
    ['1abc:x', false],
    ['a_b:x', false],
    ['/abs/path', false],
    ['a/b:c', false],
    ['', false],
  ];
  for (const [input, expected] of cases) {
    assert.equal(hasScheme(input), expected, input);
  }
});

test('splitPrefix splits network, drive, POSIX and relative folders', () => {
  const cases = [
    ['\\\\server\\share\\docs', { prefix: '//', root: ['server', 'share'], segs: ['docs'] }],
    ['//server/share', { prefix: '//', root: ['server', 'share'], segs: [] }],
    ['\\\\?\\C:\\docs', { prefix: '//', root: ['?', 'C:'], segs: ['docs'] }],
    ['C:\\docs', { prefix: 'C:/', root: [], segs: ['docs'] }],
    ['c:docs', { prefix: 'c:/', root: [], segs: ['docs'] }],
    ['C:\\', { prefix: 'C:/', root: [], segs: [] }],
    ['C:\\a\\\\b\\', { prefix: 'C:/', root: [], segs: ['a', 'b'] }],
    ['/home/u/docs', { prefix: '/', root: [], segs: ['home', 'u', 'docs'] }],
    ['/', { prefix: '/', root: [], segs: [] }],
    ['docs', { prefix: '', root: [], segs: ['docs'] }],
    ['docs/sub/', { prefix: '', root: [], segs: ['docs', 'sub'] }],
    ['', { prefix: '', root: [], segs: [] }],
  ];
  for (const [input, expected] of cases) {
    assert.deepEqual(splitPrefix(input), expected, input);
  }
});

test('resolveRelative resolves references segment by segment', () => {
  // [folder, reference, path, query, fragment]
  const cases = [
    ['C:\\docs\\a#b', 'image.png', 'C:/docs/a#b/image.png', '', ''],
    ['C:\\docs\\100% notes', 'x.png', 'C:/docs/100% notes/x.png', '', ''],
    ['C:\\docs\\%20', 'x.png', 'C:/docs/%20/x.png', '', ''], // the folder is never decoded
    ['\\\\server\\share\\docs', '/x.png', '//server/share/x.png', '', ''],
    ['\\\\server\\share\\docs', '../../../x.png', '//server/share/x.png', '', ''],
    ['C:\\docs', 'img/a%20b.png', 'C:/docs/img/a b.png', '', ''],
    ['C:\\docs', './img/a.png?v=2', 'C:/docs/img/a.png', 'v=2', ''],
    ['C:\\docs', 'other.md?raw=1#Sec%20Two', 'C:/docs/other.md', 'raw=1', 'Sec Two'],
    ['C:\\docs', 'a%23b.png', 'C:/docs/a#b.png', '', ''],
    ['C:\\docs', 'a%3Fb.png', 'C:/docs/a?b.png', '', ''],
    ['C:\\docs', 'a%2Fb.png', 'C:/docs/a/b.png', '', ''],
    ['C:\\docs', '100%.png', 'C:/docs/100%.png', '', ''],
    ['C:\\docs', 'img\\a.png', 'C:/docs/img/a.png', '', ''],
    ['C:\\docs', '../../../../x.png', 'C:/x.png', '', ''],
    ['C:\\docs', '/x.png', 'C:/x.png', '', ''],
    ['/home/u/docs', '../img/x.png', '/home/u/img/x.png', '', ''],
    ['/home/u/docs', '/etc/x.png', '/etc/x.png', '', ''],
    ['docs', '../../x.png', 'x.png', '', ''],
    ['\\\\?\\C:\\docs', '../../x.png', '//?/C:/x.png', '', ''],
    // Only the first "#" separates, and a "?" after it belongs to the fragment.
    ['/d', 'a.md#x#y?z', '/d/a.md', '', 'x#y?z'],
    ['/d', 'a.md?q=1?r=2', '/d/a.md', 'q=1?r=2', ''],
    ['/d', 'a.md?q=%20', '/d/a.md', 'q=%20', ''], // the query is kept undecoded
    ['/d', 'a.md#100%', '/d/a.md', '', '100%'],
    ['/d', '#%ED%95%9C', '/d', '', '한'],
    ['/d', '', '/d', '', ''],
    ['/d', './/a//./b.md', '/d/a/b.md', '', ''],
    ['/d', '%ED%95%9C%EA%B8%80.md', '/d/한글.md', '', ''],
    ['/d', 'a+b.md', '/d/a+b.md', '', ''],
    // Escaped dot segments act as dot segments, so the result is always normalised.
    ['/home/u/docs', '%2E%2E/x.png', '/home/u/x.png', '', ''],
    ['/home/u/docs', 'a%2F..%2F..%2Fx.png', '/home/u/x.png', '', ''],
    ['/home/u/docs', '%2e/x.png', '/home/u/docs/x.png', '', ''],
    ['\\\\server\\share\\docs', '%2E%2E%2F%2E%2E%2F%2E%2E%2Fx.png', '//server/share/x.png', '', ''],
    ['/d', '..%2Fx.png', '/x.png', '', ''],
    ['/d', '...', '/d/...', '', ''],
  ];
  for (const [dir, ref, path, query, fragment] of cases) {
    assert.deepEqual(resolveRelative(dir, ref), { path, query, fragment }, `${dir} + ${ref}`);
  }
});

test('slugify makes anchors the way GitHub does', () => {
  const cases = [
    ['Hello World', 'hello-world'],
    ['설치 방법 (Windows)', '설치-방법-windows'],
    ['C++ & C#', 'c--c'],
    ['Version 1.2.3', 'version-123'],
    ['multi  space', 'multi--space'],
    ['What?!', 'what'],
    ['—', ''],
    ['A — B', 'a--b'],
    ['  Trimmed  ', 'trimmed'],
    ['snake_case and-dash', 'snake_case-and-dash'],
    ['Ünïcödé Ελληνικά', 'ünïcödé-ελληνικά'],
    ['e\u0301 mark', 'e\u0301-mark'], // combining marks stay
    ['tab\tinside', 'tabinside'], // only the ASCII space becomes a hyphen
    ['no\u00a0break', 'nobreak'],
    ['日本語 ٣', '日本語-٣'],
    ['', ''],
  ];
  for (const [input, expected] of cases) {
    assert.equal(slugify(input), expected, input);
  }
});

test('nextUniqueId avoids every id in use and records the one it gives', () => {
  const cases = [
    [[], ['setup', 'setup'], ['setup', 'setup-1']],
    [[], ['foo', 'foo', 'foo-1'], ['foo', 'foo-1', 'foo-1-1']],
    [[], ['a', 'a', 'a'], ['a', 'a-1', 'a-2']],
    [['intro'], ['intro'], ['intro-1']], // an id already on the page is avoided
    [['x-1'], ['x', 'x'], ['x', 'x-2']],
    [[], ['', ''], ['', '-1']],
  ];
  for (const [present, bases, expected] of cases) {
    for (const counters of [null, new Map()]) {
      const used = new Set(present);
      const got = bases.map((base) => nextUniqueId(base, used, counters));
      assert.deepEqual(got, expected, bases.join(','));
      assert.deepEqual([...used].sort(), [...new Set([...present, ...expected])].sort());
    }
  }
});

test('nextUniqueId resuming per base gives what a search from the start gives', () => {
  // Bases that collide with each other's numbered forms, ids added in between, many repeats.
  const bases = [];
  for (let i = 0; i < 3000; i++) bases.push(['setup', 'setup-2', 'a', 'a-1', 'setup-1'][(i * 7) % 5]);
  const plain = new Set(['setup-5', 'a-3']);
  const resumed = new Set(plain);
  const counters = new Map();
  bases.forEach((base, i) => {
    if (i % 100 === 0) {
      plain.add(`setup-${i}`);
      resumed.add(`setup-${i}`);
    }
    assert.equal(nextUniqueId(base, resumed, counters), nextUniqueId(base, plain), `${i}: ${base}`);
  });
});

test('isPdf and isHwp test the end of the whole path, ignoring case', () => {
  // [path, isPdf, isHwp]
  const cases = [
    ['report.pdf', true, false],
    ['report.PDF', true, false],
    ['a.pdf.md', false, false],
    ['pdf', false, false],
    ['a.hwp', false, true],
    ['a.HWPX', false, true],
    ['a.hwpxx', false, false],
    ['a.hwp.bak', false, false],
    ['C:/docs.pdf/readme', false, false],
  ];
  for (const [path, pdf, hwp] of cases) {
    assert.equal(isPdf(path), pdf, path);
    assert.equal(isHwp(path), hwp, path);
  }
});

test('classifyTarget picks the view, and unknown kinds depend on the origin', () => {
  // [path, when picked, when linked]
  const cases = [
    ['report.PDF', 'pdf', 'pdf'],
    ['a.HWPX', 'hwp', 'hwp'],
    ['a.hwp', 'hwp', 'hwp'],
    ['a.markdown', 'markdown', 'markdown'],
    ['a.MD', 'markdown', 'markdown'],
    ['a.docx', 'external', 'external'],
    ['a.doc', 'external', 'external'],
    ['a.XLSX', 'external', 'external'],
    ['a.pptx', 'external', 'external'],
    ['a.odt', 'external', 'external'],
    ['a.ods', 'external', 'external'],
    ['a.odp', 'external', 'external'],
    ['a.rtf', 'external', 'external'],
    ['README', 'markdown', 'external'],
    ['notes.txt', 'markdown', 'external'],
    ['file.mdx', 'markdown', 'external'],
    ['diagram.psd', 'markdown', 'external'],
    ['a.docx.md', 'markdown', 'markdown'],
    ['a.md.pdf', 'pdf', 'pdf'],
  ];
  for (const [path, picked, linked] of cases) {
    assert.equal(classifyTarget(path, 'picked'), picked, `${path} picked`);
    assert.equal(classifyTarget(path, 'linked'), linked, `${path} linked`);
  }
});

// A clock driven by the test: scheduled callbacks run in time order as it advances.
function virtualClock() {
  let now = 0;
  let nextHandle = 0; // 0 is a valid handle: the throttle must not take it for "none"
  const tasks = new Map();
  return {
    timers: {
      set(callback, delay) {
        const handle = nextHandle++;
        tasks.set(handle, { at: now + delay, callback });
        return handle;
      },
      clear(handle) {
        tasks.delete(handle);
      },
      now: () => now,
    },
    advanceTo(target) {
      for (;;) {
        let due = null;
        for (const [handle, task] of tasks) {
          if (task.at <= target && (due === null || task.at < due.task.at)) due = { handle, task };
        }
        if (due === null) break;
        tasks.delete(due.handle);
        now = due.task.at;
        due.task.callback();
      }
      now = target;
    },
    get scheduled() {
      return tasks.size;
    },
  };
}

function recordingThrottle(intervalMs = 150) {
  const clock = virtualClock();
  const runs = [];
  const throttle = createThrottle(() => runs.push(clock.timers.now()), intervalMs, clock.timers);
  return { clock, runs, throttle };
}

test('throttle serves calls at most once per interval and always serves the last one', () => {
  // [name, times of call() ("flush" flushes instead), end of the run, times at which fn ran]
  const cases = [
    ['first call runs at once', [0], 1000, [0]],
    ['burst held back to one run', [0, 50, 100], 1000, [0, 150]],
    ['quiet spell runs at once', [0, 50, 100, 400], 1000, [0, 150, 400]],
    ['call after exactly one interval', [0, 150], 1000, [0, 150]],
    ['late call waits only the rest', [0, 149], 1000, [0, 150]],
    ['steady stream: one run per interval', [0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200,
      220, 240, 260, 280, 300, 320, 340], 1000, [0, 150, 300, 450]],
    ['flush then call is spaced from the flush', [1000, 'flush', 1010], 2000, [1000, 1000, 1150]],
    ['flush cancels the scheduled run', [0, 50, 'flush'], 1000, [0, 50]],
    ['nothing runs before the deadline', [0, 50], 149, [0]],
  ];
  for (const [name, calls, end, expected] of cases) {
    const { clock, runs, throttle } = recordingThrottle();
    for (const entry of calls) {
      if (entry === 'flush') {
        throttle.flush();
      } else {
        clock.advanceTo(entry);
        throttle.call();
      }
    }
    clock.advanceTo(end);
    assert.deepEqual(runs, expected, name);
  }
});

test('throttle works with the default timers', async () => {
  let runs = 0;
  const throttle = createThrottle(() => { runs += 1; }, 20);
  throttle.call();
  throttle.call();
  assert.equal(runs, 1);
  assert.equal(throttle.pending, true);
  await new Promise((resolve) => setTimeout(resolve, 60));
  assert.equal(runs, 2);
  assert.equal(throttle.pending, false);
});

test('throttle pending is true only while a run waits', () => {
  const { clock, runs, throttle } = recordingThrottle();
  assert.equal(throttle.pending, false);
  throttle.call();
  assert.equal(throttle.pending, false); // ran at once
  clock.advanceTo(50);
  throttle.call();
  assert.equal(throttle.pending, true);
  clock.advanceTo(150);
  assert.equal(throttle.pending, false);
  assert.deepEqual(runs, [0, 150]);

  clock.advanceTo(200);
  throttle.call();
  assert.equal(throttle.pending, true);
  throttle.flush();
  assert.equal(throttle.pending, false);
  assert.equal(clock.scheduled, 0);
});

test('throttle flush runs fn even with nothing pending and waits for it', async () => {
  const clock = virtualClock();
  let release;
  let calls = 0;
  const throttle = createThrottle(() => {
    calls += 1;
    return new Promise((resolve) => { release = resolve; });
  }, 150, clock.timers);

  let settled = false;
  const flushed = throttle.flush().then(() => { settled = true; });
  assert.equal(calls, 1);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, false);
  release();
  await flushed;
  assert.equal(settled, true);
  assert.equal(calls, 1);
});

test('throttle flush reports the failure of fn; call() swallows it', async () => {
  const clock = virtualClock();
  const failures = [
    () => { throw new Error('sync'); },
    () => Promise.reject(new Error('async')),
  ];
  for (const fn of failures) {
    const throttle = createThrottle(fn, 150, clock.timers);
    await assert.rejects(throttle.flush(), /sync|async/);
    clock.advanceTo(clock.timers.now() + 1000);
    assert.doesNotThrow(() => throttle.call()); // immediate run
    clock.advanceTo(clock.timers.now() + 10);
    throttle.call();
    assert.doesNotThrow(() => clock.advanceTo(clock.timers.now() + 1000)); // timer run
  }
  // An unhandled rejection would fail this test file; give one a chance to surface.
  await new Promise((resolve) => setImmediate(resolve));
});

test('throttle runs are not serialised among themselves', () => {
  const clock = virtualClock();
  let started = 0;
  const throttle = createThrottle(() => {
    started += 1;
    return new Promise(() => {}); // the receiver never answers
  }, 150, clock.timers);
  throttle.call();
  clock.advanceTo(10);
  throttle.call();
  clock.advanceTo(400);
  throttle.call();
  assert.equal(started, 3);
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// Every step records itself; read answers are handed out by the test.
function scriptedQueue({ failFlush = [], failRender = [] } = {}) {
  const log = [];
  const reads = new Map();
  const queue = createOpenQueue({
    flush: async () => {
      log.push('flush');
      if (failFlush.length && failFlush.shift()) throw new Error('flush failed');
    },
    read: (path) => {
      log.push(`read ${path}`);
      const d = deferred();
      reads.set(path, d);
      return d.promise;
    },
    render: (path, doc, opts) => {
      log.push(`render ${path} ${doc} ${JSON.stringify(opts)}`);
      if (failRender.includes(path)) throw new Error(`render ${path} failed`);
    },
    onError: (err) => log.push(`error ${err.message}`),
  });
  return { log, reads, open: queue };
}

test('open queue flushes, reads and renders one request', async () => {
  const { log, reads, open } = scriptedQueue();
  const done = open('a.md', { scroll: 5 });
  await settle();
  assert.deepEqual(log, ['flush', 'read a.md']);
  reads.get('a.md').resolve('A');
  await done;
  assert.deepEqual(log, ['flush', 'read a.md', 'render a.md A {"scroll":5}']);
});

test('open queue passes an empty record when no options are given', async () => {
  const { log, reads, open } = scriptedQueue();
  const done = open('a.md');
  await settle();
  reads.get('a.md').resolve('A');
  await done;
  assert.deepEqual(log.at(-1), 'render a.md A {}');
});

test('open queue: of three quick opens only the newest flushes, reads and renders', async () => {
  const { log, reads, open } = scriptedQueue();
  const a = open('A');
  await settle();
  assert.deepEqual(log, ['flush', 'read A']);
  const b = open('B');
  const c = open('C');
  await settle();
  // Reads never overlap: nothing of B or C starts while A's read is in flight.
  assert.deepEqual(log, ['flush', 'read A']);
  reads.get('A').resolve('doc A');
  await a;
  await b;
  await settle();
  assert.deepEqual(log, ['flush', 'read A', 'flush', 'read C']);
  reads.get('C').resolve('doc C');
  await c;
  assert.deepEqual(log, ['flush', 'read A', 'flush', 'read C', 'render C doc C {}']);
});

test('open queue reports only the failure of the newest request', async () => {
  // [name, how A's read ends, whether B is opened before it ends, expected log]
  const cases = [
    ['newest failure reported once', 'reject', false,
      ['flush', 'read A', 'error A failed']],
    ['overtaken failure dropped', 'reject', true,
      ['flush', 'read A', 'flush', 'read B', 'render B doc B {}']],
    ['overtaken answer dropped', 'resolve', true,
      ['flush', 'read A', 'flush', 'read B', 'render B doc B {}']],
  ];
  for (const [name, outcome, overtake, expected] of cases) {
    const { log, reads, open } = scriptedQueue();
    const pending = [open('A')];
    await settle();
    if (overtake) pending.push(open('B'));
    if (outcome === 'reject') reads.get('A').reject(new Error('A failed'));
    else reads.get('A').resolve('doc A');
    await settle();
    if (overtake) reads.get('B').resolve('doc B');
    await Promise.all(pending);
    assert.deepEqual(log, expected, name);
  }
});

test('open queue: a failure in any step never stops the requests after it', async () => {
  const cases = [
    ['flush fails', { failFlush: [true] }, null,
      ['flush', 'read A', 'render A doc A {}', 'flush', 'read B', 'render B doc B {}']],
    ['read fails', {}, 'A',
      ['flush', 'read A', 'error A failed', 'flush', 'read B', 'render B doc B {}']],
    ['render throws', { failRender: ['A'] }, null,
      ['flush', 'read A', 'render A doc A {}', 'error render A failed', 'flush', 'read B',
        'render B doc B {}']],
  ];
  for (const [name, options, failRead, expected] of cases) {
    const { log, reads, open } = scriptedQueue(options);
    const a = open('A');
    await settle();
    if (failRead === 'A') reads.get('A').reject(new Error('A failed'));
    else reads.get('A').resolve('doc A');
    await a;
    const b = open('B');
    await settle();
    reads.get('B').resolve('doc B');
    await b;
    assert.deepEqual(log, expected, name);
  }
});

test('open queue survives an onError that throws', async () => {
  const log = [];
  const open = createOpenQueue({
    flush: async () => {},
    read: async (path) => path,
    render: (path) => {
      log.push(`render ${path}`);
      if (path === 'A') throw new Error('render failed');
    },
    onError: () => {
      log.push('onError');
      throw new Error('handler failed');
    },
  });
  await assert.doesNotReject(open('A'));
  await assert.doesNotReject(open('B'));
  assert.deepEqual(log, ['render A', 'onError', 'render B']);
});

test('open queue waits for the flush before reading', async () => {
  const flushed = deferred();
  const log = [];
  const open = createOpenQueue({
    flush: () => {
      log.push('flush');
      return flushed.promise;
    },
    read: async (path) => {
      log.push(`read ${path}`);
      return path;
    },
    render: (path) => log.push(`render ${path}`),
    onError: (err) => log.push(`error ${err.message}`),
  });
  const done = open('A');
  await settle();
  assert.deepEqual(log, ['flush']);
  flushed.resolve();
  await done;
  assert.deepEqual(log, ['flush', 'read A', 'render A']);
});

test('open queue releases an overtaken answer and tells a running render when it is overtaken', async () => {
  const log = [];
  const reads = new Map();
  let currentOfA = null;
  const open = createOpenQueue({
    flush: async () => {},
    read: (path) => {
      const d = deferred();
      reads.set(path, d);
      return d.promise;
    },
    render: async (path, doc, opts, current) => {
      log.push(`render ${path} ${opts.view}`);
      if (path === 'A') currentOfA = current;
    },
    onError: (err, path, opts) => log.push(`error ${path} ${opts.view} ${err.message}`),
    discard: (doc, opts) => log.push(`discard ${doc} ${opts.view}`),
  });
  const a = open('A', { view: 'hwp' });
  await settle();
  reads.get('A').resolve('docA');
  await a;
  assert.equal(currentOfA(), true);
  // B overtakes C's answer; A's render learns at once that it is no longer current.
  const b = open('B', { view: 'hwp' });
  assert.equal(currentOfA(), false);
  await settle();
  const c = open('C', { view: 'markdown' });
  reads.get('B').resolve('docB');
  await b;
  await settle();
  reads.get('C').reject(new Error('missing'));
  await c;
  assert.deepEqual(log, ['render A hwp', 'discard docB hwp', 'error C markdown missing']);
});

test('splitFrontMatter reads a YAML block at the very top and nothing else', () => {
  const cases = [
    ['---\ntitle: "Hello"\ndate: 2026-01-02\n---\n# Body', [[['title', 'Hello'], ['date', '2026-01-02']], '# Body']],
    ['---\r\ntags:\r\n  - a\r\n  - \'b\'\r\n...\r\ntext', [[['tags', 'a, b']], 'text']],
    ['---\nmeta:\n  x: 1\n  y: 2\n# comment\nempty:\n---\n', [[['meta', 'x: 1\ny: 2'], ['empty', '']], '']],
    ['---\nurl: https://example.org/a:b\n---', [[['url', 'https://example.org/a:b']], '']],
    // A rule followed by prose, a block that never closes, or text before the fence: no front matter.
    ['---\nJust a rule\n---\n', null],
    ['---\ntitle: x\n', null],
    ['\n---\ntitle: x\n---\n', null],
    ['---\n---\n', null],
    ['---\n  indented: first\n---\n', null],
    ['# Title\n---\n', null],
  ];
  for (const [input, expected] of cases) {
    const got = splitFrontMatter(input);
    assert.deepEqual(got && [got.entries, got.body], expected, JSON.stringify(input));
  }
});

test('frontMatterHtml escapes keys and values', () => {
  assert.equal(
    frontMatterHtml([['a<b', '"x" & <script>']]),
    '<table class="front-matter"><thead><tr><th>a&lt;b</th></tr></thead>'
      + '<tbody><tr><td>&quot;x&quot; &amp; &lt;script&gt;</td></tr></tbody></table>\n',
  );
});

test('matchIdIgnoringCase finds an id written with other capitals', () => {
  const ids = ['duck-typing', 'setup', 'Setup-2', '설치-windows'];
  const cases = [
    ['Duck-Typing', 'duck-typing'],
    ['SETUP-2', 'Setup-2'],
    ['설치-Windows', '설치-windows'],
    ['missing', null],
    ['duck_typing', null],
  ];
  for (const [wanted, expected] of cases) assert.equal(matchIdIgnoringCase(ids, wanted), expected, wanted);
});

test('isWithinFolder tells references beneath the document folder from those above it', () => {
  const cases = [
    ['/home/u/docs/translations', '../img/x.png', false],
    ['/home/u/docs', 'img/x.png', true],
    ['/home/u/docs', '/x.png', false],
    ['/home/u/docs-old', '../docs/x.png', false],
    ['C:\\docs', 'a.png', true],
    ['C:\\docs\\sub', '../a.png', false],
    ['\\\\server\\share\\docs', '../../x.png', false],
    ['/', 'x.png', true],
  ];
  for (const [dir, ref, expected] of cases) {
    assert.equal(isWithinFolder(resolveRelative(dir, ref).path, dir), expected, `${dir} ${ref}`);
  }
});

test('shortcutOf knows close and reload and leaves every other key alone', () => {
  const cases = [
    [{ key: 'w', ctrlKey: true }, 'close'],
    [{ key: 'W', ctrlKey: true }, 'close'], // Shift held
    [{ key: 'w', metaKey: true }, 'close'],
    [{ key: 'r', ctrlKey: true }, 'reload'],
    [{ key: 'R', ctrlKey: true }, 'reload'],
    [{ key: 'r', metaKey: true }, 'reload'],
    [{ key: 'F5' }, 'reload'],
    [{ key: 'F5', ctrlKey: true }, 'reload'],
    [{ key: 'F5', metaKey: true }, 'reload'],
    [{ key: 'w' }, null],
    [{ key: 'r' }, null],
    [{ key: 'f5' }, null], // a printable "f" then "5" is not the function key
    [{ key: 'F6' }, null],
    [{ key: 'a', ctrlKey: true }, null],
    [{ key: 'Control', ctrlKey: true }, null],
    [{ key: 'Escape' }, null],
    [{ key: undefined, ctrlKey: true }, null],
    [{}, null],
  ];
  for (const [event, expected] of cases) {
    assert.equal(shortcutOf(event), expected, JSON.stringify(event));
  }
});

test('describeFailure shows host texts verbatim and exceptions with their kind', () => {
  const crossRealm = { name: 'TypeError', message: 'x is not a function' };
  const cases = [
    ['/d/a.md: No such file or directory (os error 2)', '/d/a.md: No such file or directory (os error 2)'],
    ['', ''],
    [new TypeError('bad'), 'TypeError: bad'],
    [new RangeError(''), 'RangeError: '],
    [crossRealm, 'TypeError: x is not a function'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
    [Object.create(null), '[object Object]'], // String() throws on it
  ];
  for (const [input, expected] of cases) {
    assert.equal(describeFailure(input), expected);
  }
});

test('firstDroppedPath takes the first path and ignores the rest and bad payloads', () => {
  const cases = [
    [{ paths: ['/a/one.md', '/a/two.md', '/a/three.md'] }, '/a/one.md'],
    [{ paths: ['/a/only.pdf'], position: { x: 1, y: 2 } }, '/a/only.pdf'],
    [{ paths: [] }, null],
    [{ paths: [''] }, null],
    [{ paths: [5, '/a/b.md'] }, null],
    [{ paths: '/a/b.md' }, null],
    [{}, null],
    [null, null],
    [undefined, null],
  ];
  for (const [payload, expected] of cases) {
    assert.equal(firstDroppedPath(payload), expected, JSON.stringify(payload));
  }
});

test('fileNameOf takes the last component by either separator', () => {
  const cases = [
    ['/home/u/문서/보고서.hwp', '보고서.hwp'],
    ['C:\\docs\\a.hwpx', 'a.hwpx'],
    ['C:\\docs/mixed\\b.pdf', 'b.pdf'],
    ['bare.hwp', 'bare.hwp'],
    ['/trailing/', ''],
  ];
  for (const [path, expected] of cases) assert.equal(fileNameOf(path), expected, path);
});

test('assocRowModel labels a row and tells another program with our name apart', () => {
  const cases = [
    [{ ext: '.md', app: null, exe: null, is_ours: false },
      { appText: '연결된 앱 없음', tooltip: '', sub: null, button: '이 앱으로', ours: false }],
    [{ ext: '.md', app: '', exe: '', is_ours: false },
      { appText: '연결된 앱 없음', tooltip: '', sub: null, button: '이 앱으로', ours: false }],
    [{ ext: '.pdf', app: 'Lumadoc', exe: '/usr/bin/lumadoc', is_ours: true },
      { appText: 'Lumadoc', tooltip: '/usr/bin/lumadoc', sub: null, button: '변경', ours: true }],
    [{ ext: '.hwp', app: 'Lumadoc', exe: '/home/me/dev/build/lumadoc-dev', is_ours: false },
      { appText: 'Lumadoc', tooltip: '/home/me/dev/build/lumadoc-dev', sub: 'lumadoc-dev', button: '이 앱으로', ours: false }],
    [{ ext: '.hwp', app: 'Lumadoc', exe: 'C:\\Apps\\Lumadoc.exe', is_ours: false },
      { appText: 'Lumadoc', tooltip: 'C:\\Apps\\Lumadoc.exe', sub: 'Lumadoc.exe', button: '이 앱으로', ours: false }],
    // Only the exact name counts; without an executable there is no file name to show.
    [{ ext: '.hwpx', app: 'lumadoc', exe: '/opt/lumadoc', is_ours: false },
      { appText: 'lumadoc', tooltip: '/opt/lumadoc', sub: null, button: '이 앱으로', ours: false }],
    [{ ext: '.hwpx', app: 'Lumadoc', exe: null, is_ours: false },
      { appText: 'Lumadoc', tooltip: '', sub: null, button: '이 앱으로', ours: false }],
  ];
  for (const [entry, want] of cases) {
    assert.deepEqual(assocRowModel(entry), { ext: entry.ext, ...want }, JSON.stringify(entry));
  }
});

test('a parked piece\'s HTML comes back exactly, kept as UTF-8 only where that is smaller', () => {
  const markup = '<p>Section 12 with <strong>bold</strong> and <code>code</code>.</p>\n'.repeat(20);
  const cases = [
    ['ASCII markup', markup, 'string'],
    ['Latin-1 text', `${markup}<p>café – naïve</p>`.replace('–', '-'), 'string'],
    ['markup with some Hangul', `${markup}<p>한국어 문장도 있습니다.</p>`, 'bytes'],
    ['mostly Hangul', `<p>${'가나다라마바사아자차카타파하'.repeat(40)}</p>`, 'string'],
    ['astral characters', `${markup}<p>😀 𝒳 🇰🇷</p>`, 'bytes'],
    ['a leading byte order mark', `\ufeff${markup}<p>한글</p>`, 'bytes'],
    ['a lone surrogate', `${markup}<p>한글 \ud800 end</p>`, 'string'],
    ['empty', '', 'string'],
  ];
  for (const [name, html, form] of cases) {
    const kept = compactHtml(html);
    assert.equal(typeof kept === 'string' ? 'string' : 'bytes', form, name);
    if (form === 'bytes') assert.ok(kept.length < 2 * html.length, name);
    assert.equal(expandHtml(kept), html, name);
  }
});
