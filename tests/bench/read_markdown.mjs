// read_markdown through the bridge: page call -> host read, decode, reply -> page has the text.
// Prints medians for documents from 30 KB to 10 MB, and for a 200 MB one how long other commands wait
// while the read is under way (whether the host's UI thread, and the page's, are free), and the
// longest stretch the host's UI thread went without looking for input; asserts nothing.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, makeHome, sleep, startDisplay, waitFor } from '../e2e/lib/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 7);

function markdownOfSize(bytes) {
  const block = '## 절 제목\n\n본문 문단에 한글과 English text가 섞여 있습니다. **굵게**, `code`, [링크](other.md).\n\n'
    + '| 열 | 값 |\n|---|---|\n| 하나 | 1 |\n\n```js\nconst x = 1;\n```\n\n';
  return block.repeat(Math.ceil(bytes / Buffer.byteLength(block))).slice(0, bytes);
}

// The host's UI thread between two of its polls for events is one turn of its main loop: input
// waits at most that long. strace gives each poll's start and time spent (-ttt -T); a turn is
// the time from one poll's return to the next poll's start. Null when strace is missing or may
// not attach.
function traceMainLoop(pid, file) {
  const tracer = spawn('strace', ['-p', String(pid), '-e', 'trace=poll,ppoll', '-ttt', '-T', '-o', file],
    { stdio: 'ignore' });
  const failed = new Promise((resolve) => {
    tracer.on('error', () => resolve(true));
    tracer.on('exit', () => resolve(true));
  });
  return {
    async stop() {
      tracer.kill('SIGINT');
      await Promise.race([failed, sleep(2000)]);
      let text;
      try {
        text = readFileSync(file, 'utf8');
      } catch {
        return null;
      }
      const turns = [];
      let returned = null;
      for (const line of text.split('\n')) {
        const entered = /^([\d.]+) p?poll\(/.exec(line);
        const resumed = /^([\d.]+) <\.\.\. p?poll resumed>/.exec(line);
        const spent = /<([\d.]+)>\s*$/.exec(line);
        if (entered && returned !== null) turns.push((Number(entered[1]) - returned) * 1000);
        if (resumed) returned = Number(resumed[1]);
        else if (entered) returned = spent ? Number(entered[1]) + Number(spent[1]) : null;
      }
      return turns.length ? Math.max(...turns) : null;
    },
  };
}

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-md-'));
let app;
try {
  app = await launch(display.display, home);
  const sizes = [['30 KB', 30 << 10], ['100 KB', 100 << 10], ['200 KB', 200 << 10],
    ['1 MB', 1 << 20], ['10 MB', 10 << 20]];
  for (const [label, size] of sizes) {
    // Short reads vary more from run to run; more of them keep the median steady.
    const runs = size < (1 << 20) ? RUNS * 5 : RUNS;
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
    }, path, runs);
    const sorted = [...times.ok].sort((a, b) => a - b);
    console.log(`read_markdown round trip, ${label}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms `
      + `(runs ${times.ok.map((t) => t.toFixed(0)).join(' ')})`);
  }
  const path = join(folder, 'doc-200mb.md');
  writeFileSync(path, markdownOfSize(200 * 1000 * 1000));
  const mainLoop = traceMainLoop(app.child.pid, join(folder, 'main-loop.trace'));
  // strace has attached once it has had a moment; a read started before would go partly unseen.
  await sleep(1000);
  // Started in the page and polled: on a busy machine the whole read can outlast one WebDriver call.
  await app.session.execute((p) => {
    window.__bench = null;
    (async () => {
      const t0 = performance.now();
      let done = false;
      const read = window.__LUMADOC__.invoke('read_markdown', { path: p }).finally(() => { done = true; });
      // Another command every 50 ms while the read is under way: its wait is the host's UI thread
      // being busy, or the page's own thread taking in the text's pieces as they come.
      const waits = [];
      while (!done) {
        const asked = performance.now();
        await window.__LUMADOC__.invoke('is_window_maximized');
        waits.push(performance.now() - asked);
        await new Promise((r) => setTimeout(r, 50));
      }
      const doc = await read;
      window.__bench = { total: performance.now() - t0, waits, length: doc.content.length };
    })().catch((error) => { window.__bench = { error: String(error) }; });
  }, path);
  const result = await waitFor(() => app.session.execute(() => window.__bench),
    { timeout: 600000, interval: 1000, what: 'the 200 MB read' });
  const longestTurn = await mainLoop.stop();
  if (result.error) throw new Error(result.error);
  const waits = [...result.waits].sort((a, b) => a - b);
  console.log(`read_markdown round trip, 200 MB: ${result.total.toFixed(0)} ms; commands sent meanwhile `
    + `answered after median ${waits[Math.floor(waits.length / 2)].toFixed(0)} ms, longest `
    + `${waits.at(-1).toFixed(0)} ms (${waits.length} sent); the host's UI thread went at most `
    + `${longestTurn === null ? '(not measured: strace missing or not allowed to attach)' : longestTurn.toFixed(0)} ms `
    + 'without looking for input (under strace)');
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
  rmSync(folder, { recursive: true, force: true });
}
