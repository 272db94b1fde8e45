// Every figure of large-document opening in one table, measured in the real program:
// Markdown of typical size, 1 MB and 10 MB (click -> first screen painted, click -> whole document
// ready, longest frame between the first screen and ready, web process memory once ready), then
// the HWP and host figures from their own benchmarks. Prints figures; asserts nothing.
//   node tests/bench/all.mjs   (RUNS=3 by default, the 10 MB document once; ONLY=markdown skips the rest)
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir, totalmem } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { launch, makeHome, sleep, startDisplay } from '../e2e/lib/harness.mjs';
import { waitForTitle } from '../e2e/lib/page.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const HERE = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

function section(i) {
  const rows = Array.from({ length: 6 }, (_, r) => `| ${i}.${r} | 항목 ${r} | \`value_${r}\` |`).join('\n');
  return `## Section ${i}

This paragraph has **bold**, *emphasis*, \`inline code\` and a [link](#section-${i}).
한국어 문장도 섞여 있어서 글꼴 대체가 일어납니다. Second line of the same paragraph.

| Id | 이름 | Key |
|---|---|---|
${rows}

\`\`\`js
function step${i}(input) {
  return input.map((v) => v * ${i}).filter((v) => v % 3 === 0);
}
\`\`\`

- item one of ${i}
- item two with \`code\`

`;
}

function documentOfSize(bytes) {
  const parts = ['# Benchmark document\n\n'];
  let size = Buffer.byteLength(parts[0]);
  for (let i = 0; size < bytes; i++) {
    parts.push(section(i));
    size += Buffer.byteLength(parts.at(-1));
  }
  return parts.join('');
}

// The web process of this program (the largest child that is one), resident memory in MiB.
function webProcessMiB(pid) {
  let largest = 0;
  for (const entry of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status) || Number(/^PPid:\s+(\d+)/m.exec(status)[1]) !== pid) continue;
      largest = Math.max(largest, Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]) / 1024);
    } catch {
      // The process ended meanwhile.
    }
  }
  return largest;
}

// One open of `name` from the index: the page records frames from the click on, the first frame
// after the first piece is in, and the moment the document stops being busy.
async function openOnce(display, home, folder, name) {
  const app = await launch(display.display, home, { args: [join(folder, 'index.md')] });
  try {
    await waitForTitle(app.session, 'index.md');
    await sleep(1000);
    await app.session.execute((target) => {
      const content = document.getElementById('content');
      const record = { start: performance.now(), painted: null, ready: null, longest: 0 };
      window.__bench = record;
      let last = record.start;
      const frame = (now) => {
        // The rest of the document arrives after the first screen: frames from then on.
        if (record.painted !== null) record.longest = Math.max(record.longest, now - last);
        last = now;
        if (record.painted === null && document.title.endsWith(target)) record.painted = now - record.start;
        if (record.ready === null && record.painted !== null && !content.hasAttribute('aria-busy')) {
          record.ready = now - record.start;
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      [...content.querySelectorAll('a')].find((a) => a.textContent === target).click();
    }, name);
    let record;
    for (;;) {
      await sleep(500);
      record = await app.session.execute(() => window.__bench);
      if (record.ready !== null) break;
    }
    await sleep(5000);
    return { ...record, memory: webProcessMiB(app.child.pid) };
  } finally {
    await app.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cell = (value, width = 10) => String(value).padStart(width);

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-all-'));
const rows = [];
try {
  const documents = [
    ['typical.md', 100 * 1024, RUNS, '<= 150', '', '', ''],
    ['1mb.md', 1024 * 1024, RUNS, '<= 300', '<= 2000', '<= 100', ''],
    ['10mb.md', 10 * 1024 * 1024, 1, '<= 600', '', '<= 100', '<= 500'],
  ];
  writeFileSync(join(folder, 'index.md'), documents.map(([name]) => `[${name}](${name})`).join('\n\n'));
  for (const [name, bytes] of documents) writeFileSync(join(folder, name), documentOfSize(bytes));
  for (const [name, , runs, ...goals] of documents) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await openOnce(display, home, folder, name));
    rows.push([`Markdown ${name}`, ...['painted', 'ready', 'longest', 'memory']
      .map((key, k) => `${median(results.map((r) => r[key])).toFixed(0)}${goals[k] ? ` (${goals[k]})` : ''}`)]);
  }
} finally {
  await display.stop();
  home.remove();
  rmSync(folder, { recursive: true, force: true });
}

console.log(`Machine: ${cpus().length} × ${cpus()[0].model}, ${(totalmem() / 2 ** 30).toFixed(0)} GiB; `
  + `Markdown runs: median of ${RUNS} (10 MB: one run); goals in brackets`);
console.log(`${'document'.padEnd(22)}${cell('painted ms', 16)}${cell('ready ms', 18)}${cell('longest frame ms', 20)}${cell('web process MiB', 18)}`);
for (const [label, painted, ready, longest, memory] of rows) {
  console.log(`${label.padEnd(22)}${cell(painted, 16)}${cell(ready, 18)}${cell(longest, 20)}${cell(memory, 18)}`);
}
// The HWP first paint and the host's reading have benchmarks of their own.
for (const script of process.env.ONLY === 'markdown' ? [] : ['hwp_open.mjs', 'read_markdown.mjs']) {
  const { stdout } = await run(process.execPath, [join(HERE, script)], { env: { ...process.env, RUNS: String(RUNS) }, maxBuffer: 1 << 24 });
  console.log(`\n${stdout.trim()}`);
}
