// read_markdown through the bridge: page call -> host read, decode, reply -> page has the text.
// Prints medians for 1 MB and 10 MB documents; asserts nothing.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, makeHome, startDisplay } from '../e2e/lib/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 7);

function markdownOfSize(bytes) {
  const block = '## 절 제목\n\n본문 문단에 한글과 English text가 섞여 있습니다. **굵게**, `code`, [링크](other.md).\n\n'
    + '| 열 | 값 |\n|---|---|\n| 하나 | 1 |\n\n```js\nconst x = 1;\n```\n\n';
  return block.repeat(Math.ceil(bytes / Buffer.byteLength(block))).slice(0, bytes);
}

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-md-'));
let app;
try {
  app = await launch(display.display, home);
  for (const [label, size] of [['1 MB', 1 << 20], ['10 MB', 10 << 20]]) {
    const path = join(folder, `doc-${size}.md`);
    writeFileSync(path, markdownOfSize(size));
    const times = await app.session.executeAsync(async (p, runs) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const doc = await window.__LUMADOC__.invoke('read_markdown', { path: p });
        if (!doc.content.length) throw new Error('empty');
        out.push(performance.now() - t0);
      }
      return out;
    }, path, RUNS);
    const sorted = [...times.ok].sort((a, b) => a - b);
    console.log(`read_markdown round trip, ${label}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms `
      + `(runs ${times.ok.map((t) => t.toFixed(0)).join(' ')})`);
  }
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
  rmSync(folder, { recursive: true, force: true });
}
