// The host spine end to end: page serving, policy, local files, drag region, drops, start-up.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, appEnv, makeHome, runToExit, sleep, waitFor } from './lib/harness.mjs';
import { clickAt, dragPointer, xdo } from './lib/xdo.mjs';
import { invoke, screenPoint } from './lib/page.mjs';

describe('host spine', () => {
  const env = testEnvironment('lumadoc-files');
  let app;

  before(async () => {
    app = await env.launch();
  });

  it('serves the first page from its own origin with the product title', async () => {
    const { session } = app;
    assert.equal(await session.url(), 'lumadoc://localhost/index.html');
    assert.equal(await session.title(), 'Lumadoc');
    assert.equal(await session.execute(() => document.getElementById('tb-title').textContent), 'Lumadoc');
  });

  it('refuses eval while WebAssembly still compiles', async () => {
    const result = await app.session.executeAsync(async () => {
      let evalOutcome;
      try {
        // eslint-disable-next-line no-eval
        eval('1 + 1');
        evalOutcome = 'ran';
      } catch (error) {
        evalOutcome = error.name;
      }
      // The smallest valid module: magic number and version.
      const { instance } = await WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
      return { evalOutcome, wasm: instance instanceof WebAssembly.Instance };
    });
    assert.deepEqual(result, { ok: { evalOutcome: 'EvalError', wasm: true } });
  });

  it('converts native paths to local-file URLs like encodeURIComponent', async () => {
    const urls = await app.session.execute(() => [
      window.__LUMADOC__.convertFileSrc('/tmp/a b.png'),
      window.__LUMADOC__.convertFileSrc('C:\\docs\\a b.png'),
      window.__LUMADOC__.convertFileSrc('/문서/보고서.md'),
    ]);
    assert.deepEqual(urls, [
      'asset://localhost/%2Ftmp%2Fa%20b.png',
      'asset://localhost/C%3A%5Cdocs%5Ca%20b.png',
      'asset://localhost/%2F%EB%AC%B8%EC%84%9C%2F%EB%B3%B4%EA%B3%A0%EC%84%9C.md',
    ]);
  });

  it('refuses local files until their folder is admitted, then serves them and ranges', async () => {
    const file = join(env.files, 'a b.txt');
    writeFileSync(file, '0123456789');
    const fetchIt = (path, range) => app.session.executeAsync(async (p, r) => {
      const res = await fetch(window.__LUMADOC__.convertFileSrc(p), r ? { headers: { Range: r } } : {});
      return { status: res.status, body: res.ok ? await res.text() : null, range: res.headers.get('Content-Range') };
    }, path, range);
    assert.equal((await fetchIt(file)).ok.status, 403);
    assert.deepEqual(await invoke(app.session, 'allow_asset_dir', { path: file }), { ok: null });
    assert.deepEqual((await fetchIt(file)).ok, { status: 200, body: '0123456789', range: null });
    assert.deepEqual((await fetchIt(file, 'bytes=2-4')).ok, { status: 206, body: '234', range: 'bytes 2-4/10' });
    assert.equal((await fetchIt(file, 'bytes=20-')).ok.status, 416);
    // A literal "%" in a name survives the round through the URL exactly once.
    const percent = join(env.files, '100% 완료 %41.txt');
    writeFileSync(percent, 'percent');
    assert.deepEqual((await fetchIt(percent)).ok, { status: 200, body: 'percent', range: null });
    assert.equal((await fetchIt(join(env.files, 'missing.txt'))).ok.status, 404);
    assert.equal((await fetchIt(join(env.files, '..', 'elsewhere.txt'))).ok.status, 403);
  });

  it('answers a path that is no page file with the index page', async () => {
    const result = await app.session.executeAsync(async () => {
      const res = await fetch('/no/such/file');
      return { status: res.status, type: res.headers.get('Content-Type'), title: /<title>(.*)<\/title>/.exec(await res.text())[1] };
    });
    assert.deepEqual(result.ok, { status: 200, type: 'text/html', title: 'Lumadoc' });
  });

  it('rejects commands outside the table with the bridge error', async () => {
    assert.deepEqual(await invoke(app.session, 'no_such_command'), { err: 'command no_such_command not found' });
    assert.deepEqual(await invoke(app.session, 'Startup_File'), { err: 'command Startup_File not found' });
  });

  it('moves the window from the title text and clicks title-bar buttons', async () => {
    const { session } = app;
    const before = await session.windowRect();
    const from = await screenPoint(session, '#tb-title');
    await dragPointer(env.display, from, { x: from.x + 120, y: from.y + 70 });
    const moved = await waitFor(async () => {
      const r = await session.windowRect();
      return Math.abs(r.x - before.x - 120) <= 4 && Math.abs(r.y - before.y - 70) <= 4 && r;
    }, { timeout: 5000, what: 'the window to move' });
    assert.equal(moved.width, before.width);

    await session.execute(() => {
      window.__settingsClicks = 0;
      document.getElementById('tb-settings').addEventListener('click', () => { window.__settingsClicks += 1; });
    });
    await clickAt(env.display, await screenPoint(session, '#tb-settings'));
    await waitFor(() => session.execute(() => window.__settingsClicks === 1), { timeout: 3000, what: 'the button click' });
    const still = await session.windowRect();
    assert.deepEqual([still.x, still.y], [moved.x, moved.y]);
  });

  it('maximises and restores on a double press of the title text', async () => {
    const { session } = app;
    const normal = await session.windowRect();
    await clickAt(env.display, await screenPoint(session, '#tb-title'), 2);
    await waitFor(async () => (await invoke(session, 'is_window_maximized')).ok === true,
      { timeout: 5000, what: 'the window to maximise' });
    const maximised = await session.windowRect();
    assert.ok(maximised.width > normal.width);
    // Past the multi-click interval, or the next presses would count as a third and fourth.
    await sleep(1200);
    await clickAt(env.display, await screenPoint(session, '#tb-title'), 2);
    await waitFor(async () => (await invoke(session, 'is_window_maximized')).ok === false,
      { timeout: 5000, what: 'the window to restore' });
    const restored = await waitFor(async () => {
      const r = await session.windowRect();
      return r.width === normal.width && r;
    }, { timeout: 3000, what: 'the normal size' });
    assert.equal(restored.height, normal.height);
  });

  it('answers window.confirm and window.alert with native message boxes', async () => {
    const { session } = app;
    const windows = async () => {
      try {
        const { stdout } = await xdo(env.display, 'search', '--onlyvisible', '--pid', app.child.pid, '--name', '.*');
        return stdout.trim().split('\n').filter(Boolean).length;
      } catch {
        return 0;
      }
    };
    const before = await windows();
    const cases = [['confirm', 'Escape', false], ['confirm', 'Return', true], ['alert', 'Return', 'done']];
    for (const [kind, key, expected] of cases) {
      await session.execute((k) => {
        window.__answer = 'pending';
        setTimeout(() => {
          window.__answer = k === 'confirm' ? window.confirm('계속할까요?') : (window.alert('알림'), 'done');
        }, 0);
      }, kind);
      await waitFor(async () => (await windows()) > before, { what: 'the message box' });
      await sleep(200);
      await xdo(env.display, 'key', '--clearmodifiers', key);
      await waitFor(() => session.execute(() => window.__answer !== 'pending'), { what: 'the answer' });
      assert.equal(await session.execute(() => window.__answer), expected);
      await waitFor(async () => (await windows()) === before, { what: 'the message box to close' });
    }
  });

  it('delivers one file-drop event with every dropped path in order', async () => {
    const { session } = app;
    const paths = ['one.md', 'two b.pdf', '셋.hwp'].map((name) => {
      const p = join(env.files, name);
      writeFileSync(p, name);
      return p;
    });
    await session.execute(() => {
      window.__drops = [];
      window.__LUMADOC__.listen('file-drop', (event) => window.__drops.push(event.payload));
    });
    const source = spawn(join(ROOT, 'build', 'tests', 'e2e', 'drag_source'), paths, {
      env: appEnv(env.display, env.home),
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    try {
      const geometry = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('drag source did not start')), 10000);
        source.stdout.once('data', (d) => { clearTimeout(timer); resolve(String(d).trim().split(' ').map(Number)); });
      });
      const [sx, sy, sw, sh] = geometry;
      const target = await screenPoint(session, '#btn-open');
      await dragPointer(env.display, { x: sx + sw / 2, y: sy + sh / 2 }, { x: target.x, y: target.y + 60 }, 20);
      const drops = await waitFor(async () => {
        const d = await session.execute(() => window.__drops);
        return d.length > 0 && d;
      }, { timeout: 5000, what: 'the file-drop event' });
      await sleep(300);
      assert.equal((await session.execute(() => window.__drops)).length, 1);
      assert.deepEqual(drops[0].paths, paths);
      assert.equal(typeof drops[0].position.x, 'number');
      assert.equal(typeof drops[0].position.y, 'number');
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');
    } finally {
      source.kill();
    }
  });
});

describe('start-up failures', () => {
  it('exits with 101 and a line on standard error without a display', async () => {
    const home = makeHome();
    try {
      const env = appEnv('', home);
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const result = await runToExit([], env);
      assert.equal(result.code, 101);
      assert.match(result.stderr, /^lumadoc: .*display/m);
    } finally {
      home.remove();
    }
  });
});
