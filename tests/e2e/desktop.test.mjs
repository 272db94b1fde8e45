// The window as the desktop sees it: the class that pairs it with the desktop entry, and the mark
// compiled into the executable as its icon, with nothing installed.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, waitFor } from './lib/harness.mjs';
import { xdo } from './lib/xdo.mjs';

const run = promisify(execFile);

const ENTRY = readFileSync(join(ROOT, 'packaging', 'org.lumadoc.lumadoc.desktop'), 'utf8');
const entryKey = (key) => new RegExp(`^${key}=(.*)$`, 'm').exec(ENTRY)?.[1];

// _NET_WM_ICON as decimal cardinals: width, height, then width × height ARGB pixels, per size.
function readIcons(text) {
  assert.match(text, /^_NET_WM_ICON = /, 'the window has no icon');
  const numbers = text.slice(text.indexOf('=') + 1).split(',').map((n) => Number(n.trim()));
  const icons = new Map();
  for (let i = 0; i < numbers.length;) {
    const [width, height] = numbers.slice(i, i + 2);
    const pixels = numbers.slice(i + 2, i + 2 + width * height);
    assert.equal(pixels.length, width * height, `the ${width}×${height} icon is cut short`);
    icons.set(width, { height, pixel: (x, y) => pixels[y * width + x] });
    i += 2 + width * height;
  }
  return icons;
}

// Pixels of the 32×32 mark whose whole square lies inside one shape of the drawing.
const MARK_32 = [
  [0, 0, 0x00000000, 'the transparent corner'],
  [3, 16, 0xff1c6ef2, 'the blue tile'],
  [12, 10, 0xffffc53d, 'the yellow sun'],
  [16, 25, 0xffffffff, 'the white page'],
  [15, 15, 0xff1c6ef2, 'the dark first line'],
  [15, 18, 0xff7aa9f7, 'the light second line'],
];

describe('the window on the desktop', () => {
  const env = testEnvironment('lumadoc-desktop');
  let windowId;
  const xprop = async (...args) =>
    (await run('xprop', ['-id', windowId, ...args.map(String)], {
      env: { ...process.env, DISPLAY: env.display },
      timeout: 10000,
      maxBuffer: 64 * 1024 * 1024,
    })).stdout;

  before(async () => {
    await env.launch();
    windowId = await waitFor(async () => {
      const { stdout } = await xdo(env.display, 'search', '--onlyvisible', '--name', '^Lumadoc$');
      return stdout.trim().split('\n')[0];
    }, { what: 'the main window' });
  });

  it('carries the class its desktop entry names', async () => {
    const wmClass = entryKey('StartupWMClass');
    assert.equal(wmClass, 'org.lumadoc.lumadoc');
    assert.match(await xprop('WM_CLASS'), new RegExp(`= "${wmClass}", "${wmClass}"$`, 'm'));
  });

  it('shows the mark compiled into the executable at every size', async () => {
    const icons = readIcons(await xprop('-len', 16 * 1024 * 1024, '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'));
    assert.deepEqual([...icons.keys()].sort((a, b) => a - b), [16, 24, 32, 48, 64, 128, 256]);
    for (const [width, { height }] of icons) assert.equal(height, width);
    const icon = icons.get(32);
    for (const [x, y, argb, what] of MARK_32) {
      assert.equal(icon.pixel(x, y).toString(16), argb.toString(16), `${what} at ${x},${y}`);
    }
  });
});
