// HWP open in the viewer: from the link click, and from the moment the file's bytes arrived,
// until the first six pages are painted. Three fresh processes: one where each click comes after
// the idle time a reader spends on the list (the engine warms up meanwhile), then two where it
// comes as soon as the list is on screen, the first with the same home as the reader's process (a
// returning reader: what the viewer remembers across runs is there), the other with a new home (the
// viewer's first run on this machine). Each run reloads the page, so every open loads the engine
// anew; the first run of a process also meets cold fonts and code. Figures only.
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, launch, makeHome, sleep, startDisplay } from '../e2e/lib/harness.mjs';
import { waitForTitle } from '../e2e/lib/page.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const NAME = process.env.HWP_FIXTURE ?? 'hwp5_rfp_long_tables.hwp';
// A reader looks at the list for a moment before choosing a document.
const READER_WAIT = Number(process.env.READER_WAIT ?? 2000);

// One click on the list's link, timed in the page.
const openOnce = (session) => session.executeAsync(() => new Promise((resolve, reject) => {
  const content = document.getElementById('content');
  let bytesAt = null;
  const original = Response.prototype.arrayBuffer;
  Response.prototype.arrayBuffer = function arrayBuffer() {
    return original.call(this).then((buffer) => { bytesAt = performance.now(); return buffer; });
  };
  const link = content.querySelector('a');
  const warmUp = document.documentElement.dataset.hwpEngine ?? 'not started';
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (content.querySelectorAll(':scope > .hwp-page > svg').length < 6) return;
    observer.disconnect();
    // The frame that paints them starts with this callback; the next one starts after that
    // paint and whatever work came between (the next chunk).
    requestAnimationFrame(() => {
      const framed = performance.now();
      requestAnimationFrame(() => {
        const after = performance.now();
        Response.prototype.arrayBuffer = original;
        resolve({ fromClick: framed - start, fromBytes: framed - bytesAt, nextFrame: after - bytesAt, warmUp });
      });
    });
  });
  observer.observe(content, { childList: true });
  setTimeout(() => reject(new Error('no pages')), 30000);
  link.click();
}));

async function measure(display, folder, wait, home) {
  let app;
  try {
    app = await launch(display, home, { args: [join(folder, 'index.md')] });
    await waitForTitle(app.session, 'index.md');
    const rows = [];
    for (let run = 0; run < RUNS; run++) {
      if (wait) await sleep(wait);
      rows.push((await openOnce(app.session)).ok);
      // Back to the list for the next run.
      await app.session.execute(() => location.reload());
      await waitForTitle(app.session, 'index.md');
    }
    return rows;
  } finally {
    await app?.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function report(title, rows) {
  const line = (label, pick) => `  ${label}: from click ${pick((r) => r.fromClick)} ms, `
    + `from bytes to their frame ${pick((r) => r.fromBytes)} ms, to the frame after ${pick((r) => r.nextFrame)} ms`;
  console.log(title);
  console.log(line('first open of the process', (f) => f(rows[0]).toFixed(0)));
  console.log(line(`median of ${RUNS}`, (f) => median(rows.map(f)).toFixed(0)));
  const stages = [...new Set(rows.map((r) => r.warmUp))].join(', ');
  console.log(`  engine warm-up at the click: ${stages}`);
}

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-hwp-'));
try {
  copyFileSync(join(ROOT, '..', 'shared', 'fixtures', 'hwp', NAME), join(folder, NAME));
  writeFileSync(join(folder, 'index.md'), `[doc](${NAME})\n`);
  console.log(`${NAME}: first six pages on screen (each run reloads the page and loads the engine anew)`);
  report(`reader: each click ${READER_WAIT} ms after the list appears (waited ${READER_WAIT} ms before every click)`,
    await measure(display.display, folder, READER_WAIT, home));
  report('cold: each click as soon as the list appears (no wait), a returning reader',
    await measure(display.display, folder, 0, home));
  const firstHome = makeHome();
  try {
    report('cold, first run on this machine: as above, with a new home',
      await measure(display.display, folder, 0, firstHome));
  } finally {
    firstHome.remove();
  }
} finally {
  home.remove();
  await display.stop();
  rmSync(folder, { recursive: true, force: true });
}
