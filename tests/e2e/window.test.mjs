// The window's remembered geometry: where and how large it reopens, and when the file is written.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep, waitFor } from './lib/harness.mjs';
import { invoke, screenPoint } from './lib/page.mjs';
import { clickAt, dragPointer, xdo } from './lib/xdo.mjs';

const SCREEN = { width: 1600, height: 1200 };

function record(fields) {
  return {
    width: 0, height: 0, x: 0, y: 0, prev_x: 0, prev_y: 0,
    maximized: false, visible: true, decorated: true, fullscreen: false, ...fields,
  };
}

describe('window geometry memory', () => {
  const env = testEnvironment('lumadoc-window');
  const stateFile = () => join(env.home.appData, '.window-state.json');
  const readState = () => (existsSync(stateFile()) ? JSON.parse(readFileSync(stateFile(), 'utf8')) : null);
  const writeState = (text) => {
    mkdirSync(env.home.appData, { recursive: true });
    writeFileSync(stateFile(), typeof text === 'string' ? text : JSON.stringify(text, null, 2));
  };
  let app = null;

  afterEach(async () => {
    await app?.stop();
    app = null;
  });

  // The window as the X server sees it: the frame's corner and the inner size.
  const rect = () => app.session.windowRect();
  const settled = (want, what) => waitFor(async () => {
    const r = await rect();
    return Object.entries(want).every(([k, v]) => Math.abs(r[k] - v) <= 2) && r;
  }, { timeout: 5000, what });
  const maximised = async () => (await invoke(app.session, 'is_window_maximized')).ok;

  // Ends the program the hard way: nothing is written on the way out.
  async function kill() {
    app.child.kill('SIGKILL');
    await app.exited();
    await app.stop();
    app = null;
  }

  it('starts at 1000 × 800 centred, remembers a drag at once and reopens there', async () => {
    rmSync(stateFile(), { force: true });
    app = await env.launch();
    await settled({ width: 1000, height: 800, x: (SCREEN.width - 1000) / 2, y: (SCREEN.height - 800) / 2 },
      'the default geometry');
    assert.equal(readState(), null);

    const before = await rect();
    const from = await screenPoint(app.session, '#tb-title');
    await dragPointer(env.display, from, { x: from.x - 150, y: from.y - 90 });
    // Written when the button is released, well before the 600 ms settle interval would.
    const saved = await waitFor(() => readState()?.main?.x === before.x - 150 && readState(),
      { timeout: 400, interval: 10, what: 'the file after the drag' });
    await settled({ x: before.x - 150, y: before.y - 90 }, 'the window to move');
    assert.deepEqual(saved.main, record({
      width: 1000, height: 800, x: before.x - 150, y: before.y - 90, prev_x: before.x, prev_y: before.y,
    }));
    await kill();

    app = await env.launch();
    await settled({ width: 1000, height: 800, x: before.x - 150, y: before.y - 90 }, 'the remembered place');
  });

  it('saves a move or resize by the window manager once it settles, and at exit', async () => {
    app = await env.launch();
    const start = await rect();
    const id = (await xdo(env.display, 'search', '--onlyvisible', '--name', '^Lumadoc$')).stdout.trim().split('\n')[0];
    await xdo(env.display, 'windowsize', id, 900, 650);
    await xdo(env.display, 'windowmove', id, 120, 90);
    await settled({ width: 900, height: 650, x: 120, y: 90 }, 'the new geometry');
    const saved = await waitFor(() => readState()?.main?.width === 900 && readState().main.x === 120 && readState(),
      { timeout: 2000, what: 'the settle save' });
    assert.deepEqual([saved.main.height, saved.main.y, saved.main.prev_x, saved.main.prev_y],
      [650, 90, start.x, start.y]);

    // A change the settle save has not caught yet is written when the program is ended politely.
    await xdo(env.display, 'windowmove', id, 200, 150);
    await settled({ x: 200, y: 150 }, 'the last move');
    await app.stop();
    app = null;
    assert.deepEqual([readState().main.x, readState().main.y], [200, 150]);
  });

  it('reopens maximised and restores to the place it had before maximising', async () => {
    writeState({ main: record({ width: 900, height: 700, x: 150, y: 120 }) });
    app = await env.launch();
    await settled({ width: 900, height: 700, x: 150, y: 120 }, 'the remembered geometry');
    await clickAt(env.display, await screenPoint(app.session, '#tb-title'), 2);
    await waitFor(maximised, { timeout: 5000, what: 'the window to maximise' });
    await waitFor(() => readState()?.main?.maximized === true, { timeout: 2000, what: 'the maximised flag saved' });
    await app.stop();
    app = null;
    const closed = readState().main;
    assert.deepEqual([closed.width, closed.height, closed.prev_x, closed.prev_y, closed.maximized],
      [900, 700, 150, 120, true]);

    app = await env.launch();
    await waitFor(maximised, { timeout: 5000, what: 'maximised at start' });
    const full = await rect();
    assert.ok(full.width >= SCREEN.width - 2 && full.height >= SCREEN.height - 60, JSON.stringify(full));
    await invoke(app.session, 'toggle_maximize_window');
    await waitFor(async () => !(await maximised()), { timeout: 5000, what: 'the window to restore' });
    await settled({ width: 900, height: 700, x: 150, y: 120 }, 'the normal geometry');
    await app.stop();
    app = null;
    const normal = readState().main;
    assert.deepEqual([normal.width, normal.height, normal.x, normal.y, normal.maximized], [900, 700, 150, 120, false]);
  });

  it('keeps other windows\' records and ignores records it cannot use', async () => {
    const other = record({ width: 640, height: 480, x: -5, y: 7, prev_x: 1, prev_y: 2, maximized: true, visible: false });
    const cases = [
      {
        name: 'a record on no monitor: centred, with the remembered size',
        file: { viewer: other, main: record({ width: 900, height: 700, x: 5000, y: 5000, prev_x: 5000, prev_y: 5000 }) },
        expect: { width: 900, height: 700, x: (SCREEN.width - 900) / 2, y: (SCREEN.height - 700) / 2 },
        viewer: other,
      },
      {
        // Built at the default geometry; the table's record then places it but has no size to
        // give.
        name: 'width 0: the default size',
        file: { viewer: other, main: record({ width: 0, height: 700, x: 10, y: 10 }) },
        expect: { width: 1000, height: 800, x: 10, y: 10 },
        viewer: other,
      },
      {
        // The start-up reader is lenient, the table is not: it starts empty and the file is
        // rewritten with the window's record alone.
        name: 'a hand-written record without prev_x and prev_y places the window all the same',
        file: { viewer: other, main: { width: 800, height: 600, x: 40, y: 30 } },
        expect: { width: 800, height: 600, x: 40, y: 30 },
        viewer: undefined,
      },
    ];
    for (const c of cases) {
      writeState(c.file);
      app = await env.launch();
      await settled(c.expect, c.name);
      await app.stop();
      app = null;
      const saved = readState();
      assert.deepEqual(saved.viewer, c.viewer, c.name);
      assert.deepEqual([saved.main.width, saved.main.height, saved.main.x, saved.main.y],
        [c.expect.width, c.expect.height, c.expect.x, c.expect.y], c.name);
    }
    // The exact layout, two spaces deep, no newline at the end.
    writeState({ viewer: other });
    app = await env.launch();
    await app.stop();
    app = null;
    const text = readFileSync(stateFile(), 'utf8');
    assert.match(text, /^\{\n {2}"viewer": \{\n {4}"width": 640,\n {4}"height": 480,\n/);
    assert.ok(text.endsWith('\n  }\n}'));
  });

  it('keeps physical pixels on a scaled display', async () => {
    // Twice the scale: 1200 × 800 physical pixels are a 600 × 400 window to GTK, and the same
    // 1200 × 800 again on the screen and in the file.
    writeState({ main: record({ width: 1200, height: 800, x: 100, y: 60 }) });
    app = await env.launch({ env: { GDK_SCALE: '2' } });
    const id = (await xdo(env.display, 'search', '--onlyvisible', '--name', '^Lumadoc$')).stdout.trim().split('\n')[0];
    const geometry = async () => {
      const out = (await xdo(env.display, 'getwindowgeometry', '--shell', id)).stdout;
      return Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    };
    await waitFor(async () => {
      const g = await geometry();
      return g.WIDTH === 1200 && g.HEIGHT === 800 && g.X === 100 && g.Y === 60;
    }, { timeout: 5000, what: 'the physical geometry' });
    await app.stop();
    app = null;
    const saved = readState().main;
    assert.deepEqual([saved.width, saved.height, saved.x, saved.y], [1200, 800, 100, 60]);
  });

  it('keeps its minimum size', async () => {
    writeState({ main: record({ width: 120, height: 90, x: 100, y: 100 }) });
    app = await env.launch();
    await sleep(300);
    const r = await rect();
    assert.ok(r.width >= 400 && r.height >= 300, JSON.stringify(r));
  });
});
