// PDF open in the viewer: a click on a link in a Markdown index until the first page of the PDF is
// painted, for a 100-page text document and a ~10 MB scanned one (full-page images). Each run starts
// the program afresh (cold: first PDF in that web process), then reloads the index and opens the same
// document again (warm). Also the memory of the program and its helper processes with the document on
// screen. Figures only; nothing is asserted.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { launch, makeHome, sleep, startDisplay, waitFor } from '../e2e/lib/harness.mjs';
import { waitForTitle } from '../e2e/lib/page.mjs';
import { numberedPdf } from '../e2e/lib/pdf.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const SCAN_PAGES = 4;
// A4 at 200 dpi, one byte per pixel.
const SCAN_WIDTH = 1654;
const SCAN_HEIGHT = 2339;

// A page of a grey scan: paper with sensor noise and darker bands where lines of text would be.
// The noise keeps Flate from shrinking it much, as with real scans; a fixed seed keeps the size stable.
function scanPixels(page) {
  let seed = 0x9e3779b9 ^ (page * 0x85ebca6b);
  const pixels = Buffer.alloc(SCAN_WIDTH * SCAN_HEIGHT);
  const margin = 160;
  for (let y = 0; y < SCAN_HEIGHT; y++) {
    const line = Math.floor(y / 56);
    const inText = y > margin && y < SCAN_HEIGHT - margin && y % 56 > 18 && y % 56 < 44;
    const row = y * SCAN_WIDTH;
    for (let x = 0; x < SCAN_WIDTH; x++) {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      const ink = inText && x > margin && x < SCAN_WIDTH - margin && ((x >> 5) + line) % 6 !== 0
        && ((x * 7 + y * 3) & 15) < 9;
      pixels[row + x] = (ink ? 70 : 250) - (seed & 31);
    }
  }
  return deflateSync(pixels);
}

// Pages of one Flate-compressed DeviceGray image each, filling an A4 page.
function scannedPdf(pages) {
  const parts = [Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  const offsets = [];
  let size = parts[0].length;
  const add = (...chunks) => {
    offsets.push(size);
    const text = `${offsets.length} 0 obj\n`;
    for (const chunk of [text, ...chunks, '\nendobj\n']) {
      const bytes = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, 'latin1');
      parts.push(bytes);
      size += bytes.length;
    }
  };
  const kids = Array.from({ length: pages }, (_, i) => `${3 + i * 3} 0 R`).join(' ');
  add('<< /Type /Catalog /Pages 2 0 R >>');
  add(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  for (let i = 0; i < pages; i++) {
    const draw = 'q 595 0 0 842 0 0 cm /Im0 Do Q';
    add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents ${4 + i * 3} 0 R `
      + `/Resources << /XObject << /Im0 ${5 + i * 3} 0 R >> >> >>`);
    add(`<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`);
    const image = scanPixels(i);
    add(`<< /Type /XObject /Subtype /Image /Width ${SCAN_WIDTH} /Height ${SCAN_HEIGHT} `
      + `/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length ${image.length} >>\nstream\n`,
    image, '\nendstream');
  }
  let tail = `xref\n0 ${offsets.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) tail += `${String(offset).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size ${offsets.length + 1} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`;
  parts.push(Buffer.from(tail, 'latin1'));
  return Buffer.concat(parts);
}

// Memory of a process and everything it started (web and network processes), in kB: the
// proportional set size, and the private dirty part (its own heaps, buffers and caches), which
// another running copy of the program, sharing the libraries' pages, leaves unchanged.
function treeMemory(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      // The command name may hold spaces and parentheses; the fields after it do not.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  let total = 0;
  let own = 0;
  const names = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      total += field('Pss');
      own += field('Private_Dirty');
      names.push(basename(readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0]));
    } catch { /* gone meanwhile */ }
    pending.push(...(children.get(pid) ?? []));
  }
  return { kb: total, privateKb: own, processes: names };
}

// Clicks the named link and resolves when the frame after the viewer's first rendered page has been
// drawn. Times are in the page's clock, from just before the click.
const openAndTime = (session, name) => session.executeAsync((n) => new Promise((resolve, reject) => {
  const content = document.getElementById('content');
  const times = { pagesinit: null, rendered: null, framed: null, painted: null, lateHook: false };
  window.__pdfBench = { count: 0 };
  const timer = setTimeout(() => reject(new Error(`no page rendered: ${JSON.stringify(times)}`)), 60000);
  const fail = (text) => { clearTimeout(timer); reject(new Error(text)); };
  // Looks every few milliseconds for the viewer object; it exists well before the document is read.
  const poll = () => {
    const frame = content.querySelector('iframe');
    const doc = frame?.contentDocument;
    const message = doc?.getElementById('message');
    if (message && !message.hidden) { fail(`viewer: ${message.textContent}`); return; }
    const pdf = frame?.contentWindow?.lumadocPdf;
    if (!pdf) { setTimeout(poll, 2); return; }
    if (doc.querySelector('.page[data-loaded="true"]')) times.lateHook = true;
    pdf.eventBus.on('pagesinit', () => { times.pagesinit ??= performance.now() - start; });
    pdf.eventBus.on('pagerendered', (event) => {
      if (event.error) { fail(`render error: ${event.error}`); return; }
      window.__pdfBench.count += 1;
      if (times.rendered !== null) return;
      times.rendered = performance.now() - start;
      // The first frame callback starts the frame that draws the canvas; the second runs once it
      // has been painted (and whatever work came between).
      requestAnimationFrame(() => {
        times.framed = performance.now() - start;
        requestAnimationFrame(() => {
          times.painted = performance.now() - start;
          clearTimeout(timer);
          resolve(times);
        });
      });
    });
  };
  const link = [...document.querySelectorAll('#content a')].find((a) => a.textContent === n);
  if (!link) { fail(`no link ${n}`); return; }
  const start = performance.now();
  link.click();
  setTimeout(poll, 0);
}), name);

// Waits until the viewer has rendered nothing new for a second, so memory is read at rest.
async function settle(session) {
  let last = -1;
  let quietSince = Date.now();
  const end = Date.now() + 15000;
  while (Date.now() < end) {
    const count = await session.execute(() => window.__pdfBench?.count ?? 0);
    if (count !== last) { last = count; quietSince = Date.now(); }
    if (Date.now() - quietSince >= 1000) break;
    await sleep(200);
  }
  return last;
}

const waitForIndex = async (session) => {
  await waitForTitle(session, 'index.md');
  await waitFor(() => session.execute(() => document.querySelectorAll('#content a').length >= 2),
    { timeout: 10000, what: 'the index links' });
};

const display = await startDisplay();
const home = makeHome();
const folder = mkdtempSync(join(tmpdir(), 'lumadoc-bench-pdf-'));
let app;
try {
  const documents = [
    { name: 'text.pdf', label: '100-page text', bytes: numberedPdf(100) },
    { name: 'scanned.pdf', label: `${SCAN_PAGES}-page scan`, bytes: scannedPdf(SCAN_PAGES) },
  ];
  for (const d of documents) writeFileSync(join(folder, d.name), d.bytes);
  const links = documents.map((d) => `- [${d.name}](${d.name})`).join('\n');
  writeFileSync(join(folder, 'index.md'), `# PDF benchmark\n\n${links}\n`);

  for (const d of documents) {
    d.cold = [];
    d.warm = [];
    d.memory = [];
    d.indexMemory = [];
  }
  for (let run = 0; run < RUNS; run++) {
    for (const d of documents) {
      app = await launch(display.display, home, { args: [join(folder, 'index.md')] });
      const { session } = app;
      await waitForIndex(session);
      await sleep(500);
      d.indexMemory.push(treeMemory(app.child.pid));

      const cold = await openAndTime(session, d.name);
      if (!cold.ok) throw new Error(`${d.name}: ${cold.err}`);
      d.cold.push(cold.ok);
      await settle(session);
      const memory = treeMemory(app.child.pid);
      d.memory.push(memory);
      d.processes = memory.processes;
      d.pagesShown = await session.execute(() => document.querySelector('#content iframe')
        .contentDocument.querySelectorAll('.page[data-loaded="true"]').length);

      // Back to the index in the same web process, then the same document again.
      await session.execute(() => location.reload());
      await waitForIndex(session);
      const warm = await openAndTime(session, d.name);
      if (!warm.ok) throw new Error(`${d.name} (warm): ${warm.err}`);
      d.warm.push(warm.ok);

      await app.stop();
      app = null;
    }
  }

  const stats = (xs) => {
    const sorted = [...xs].sort((a, b) => a - b);
    return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
  };
  const row = (label, values, unit, digits = 0) => {
    const xs = values.filter((v) => v !== null);
    if (xs.length === 0) return;
    const s = stats(xs);
    const cell = (v) => v.toFixed(digits).padStart(8);
    console.log(`  ${label.padEnd(40)}${cell(s.median)}${cell(s.min)}${cell(s.max)}  ${unit}`);
  };
  console.log(`PDF open, ${RUNS} runs each; cold = first PDF after a fresh start, `
    + 'warm = again after reloading the index');
  for (const d of documents) {
    const size = statSync(join(folder, d.name)).size;
    const sizeText = size < 1024 * 1024
      ? `${(size / 1024).toFixed(0)} KiB` : `${(size / (1024 * 1024)).toFixed(1)} MiB`;
    console.log(`\n${d.name} (${d.label}, ${sizeText})`);
    console.log(`  ${''.padEnd(40)}${'median'.padStart(8)}${'min'.padStart(8)}${'max'.padStart(8)}`);
    for (const [kind, rows] of [['cold', d.cold], ['warm', d.warm]]) {
      row(`${kind}: click -> pages laid out`, rows.map((r) => r.pagesinit), 'ms');
      row(`${kind}: click -> first page rendered`, rows.map((r) => r.rendered), 'ms');
      row(`${kind}: click -> its frame begins`, rows.map((r) => r.framed), 'ms');
      row(`${kind}: click -> first page painted`, rows.map((r) => r.painted), 'ms');
    }
    row('PSS, index only', d.indexMemory.map((m) => m.kb / 1024), 'MB', 1);
    row(`PSS, document open (${d.pagesShown} pages drawn)`, d.memory.map((m) => m.kb / 1024), 'MB', 1);
    row('private dirty, index only', d.indexMemory.map((m) => m.privateKb / 1024), 'MB', 1);
    row('private dirty, document open', d.memory.map((m) => m.privateKb / 1024), 'MB', 1);
    console.log(`  (PSS summed over the program and its descendants: ${d.processes.join(', ')})`);
    const late = [...d.cold, ...d.warm].filter((r) => r.lateHook).length;
    if (late > 0) console.log(`  note: in ${late} runs a page was already drawn when timing began to listen`);
  }
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
  rmSync(folder, { recursive: true, force: true });
}
