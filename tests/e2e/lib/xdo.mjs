// Real X input through xdotool, for what must reach the window manager (moves, drops).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep } from './harness.mjs';

const run = promisify(execFile);

export function xdo(display, ...args) {
  return run('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display }, timeout: 10000 });
}

// Presses at `from`, moves in steps to `to` and releases there.
export async function dragPointer(display, from, to, steps = 12) {
  await xdo(display, 'mousemove', Math.round(from.x), Math.round(from.y));
  await sleep(100);
  await xdo(display, 'mousedown', 1);
  await sleep(150);
  for (let i = 1; i <= steps; i++) {
    const x = from.x + ((to.x - from.x) * i) / steps;
    const y = from.y + ((to.y - from.y) * i) / steps;
    await xdo(display, 'mousemove', Math.round(x), Math.round(y));
    await sleep(40);
  }
  await sleep(150);
  await xdo(display, 'mouseup', 1);
}

export async function clickAt(display, point, repeat = 1) {
  await xdo(display, 'mousemove', Math.round(point.x), Math.round(point.y));
  await sleep(100);
  await xdo(display, 'click', '--repeat', repeat, '--delay', 80, 1);
}
