// HWP open in the viewer: from the link click, and from the moment the file's bytes arrived,
// until the first six pages are painted. First open (engine loading) and warm opens; figures only.
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, launch, makeHome, startDisplay } from '../e2e/lib/harness.mjs';
import { waitForTitle } from '../e2e/lib/page.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const NAME = process.env.HWP_FIXTURE ?? 'hwp5_rfp_long_tables.hwp';

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-hwp-'));
let app;
try {
  copyFileSync(join(ROOT, '..', 'shared', 'fixtures', 'hwp', NAME), join(folder, NAME));
  writeFileSync(join(folder, 'index.md'), `[doc](${NAME})\n`);
  app = await launch(display.display, home, { args: [join(folder, 'index.md')] });
  await waitForTitle(app.session, 'index.md');
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const result = await app.session.executeAsync(() => new Promise((resolve, reject) => {
      const content = document.getElementById('content');
      let bytesAt = null;
      const original = Response.prototype.arrayBuffer;
      Response.prototype.arrayBuffer = function arrayBuffer() {
        return original.call(this).then((buffer) => { bytesAt = performance.now(); return buffer; });
      };
      const link = content.querySelector('a');
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (content.querySelectorAll(':scope > svg').length < 6) return;
        observer.disconnect();
        // The frame that paints them starts with this callback; the next one starts after that
        // paint and whatever work came between (the next chunk).
        requestAnimationFrame(() => {
          const framed = performance.now();
          requestAnimationFrame(() => {
            const after = performance.now();
            Response.prototype.arrayBuffer = original;
            resolve({ fromClick: framed - start, fromBytes: framed - bytesAt, nextFrame: after - bytesAt });
          });
        });
      });
      observer.observe(content, { childList: true });
      setTimeout(() => reject(new Error('no pages')), 30000);
      link.click();
    }));
    rows.push(result.ok);
    // Back to the list for the next run.
    await app.session.execute(() => location.reload());
    await waitForTitle(app.session, 'index.md');
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const line = (label, pick) => `  ${label}: from click ${pick((r) => r.fromClick)} ms, `
    + `from bytes to their frame ${pick((r) => r.fromBytes)} ms, to the frame after ${pick((r) => r.nextFrame)} ms`;
  console.log(`${NAME}: first six pages on screen (each run reloads the page and loads the engine anew)`);
  console.log(line('first open, cold fonts and code', (f) => f(rows[0]).toFixed(0)));
  console.log(line(`median of ${RUNS}`, (f) => median(rows.map(f)).toFixed(0)));
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
  rmSync(folder, { recursive: true, force: true });
}
