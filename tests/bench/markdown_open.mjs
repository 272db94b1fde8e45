// Markdown open benchmark: a click on a link to a 1 MB document (headings, tables, code, images)
// until the frame after the new content is in the page has been painted, in the real program.
// A 1 MB document of prose alone is measured beside it for comparison, and two typical 100 KB
// documents: one like the first, one whose code blocks name no language (nothing to highlight).
// Median of several runs; prints figures, asserts nothing. Target: 300 ms or less.
// LUMADOC_BINARY picks the program to measure (an older build, to compare).
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { png } from '../e2e/lib/png.mjs';
import { launch, makeHome, startDisplay, waitFor } from '../e2e/lib/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const TARGET_BYTES = 1024 * 1024;

function section(i) {
  const rows = Array.from({ length: 12 }, (_, r) =>
    `| ${i}.${r} | 항목 ${r} | ${(r * 37) % 101} | \`value_${r}\` | 설명 텍스트 ${r} |`).join('\n');
  return `## Section ${i}: 설치와 설정

This paragraph has **bold**, *emphasis*, \`inline code\`, a [link to part ${i}](#section-${i}-설치와-설정)
and a [neighbour](other.md#part-${i}). 한국어 문장도 섞여 있어서 글꼴 대체가 일어납니다.
Second line of the same paragraph, kept as a line break.

| Id | 이름 | Count | Key | Note |
|---|---|---:|---|---|
${rows}

\`\`\`js
function step${i}(input) {
  const values = input.map((v) => v * ${i});
  return values.filter((v) => v % 3 === 0).reduce((a, b) => a + b, 0);
}
\`\`\`

![figure ${i}](img/figure%20${i % 8}.png?v=${i})

- item one of ${i}
- item two with \`code\`
  - nested item
- [ ] task to do
- [x] task done

> A quotation in section ${i}, with a footnote-like remark.

`;
}

function proseSection(i) {
  const sentence = `Sentence ${i} of the prose section, with **bold** and *emphasis*, 한국어 문장도 조금 섞었습니다. `;
  return `## Chapter ${i}\n\n${Array.from({ length: 4 }, () => sentence.repeat(5)).join('\n\n')}\n\n`;
}

// Each document links to all, so that any can be opened from another and from itself.
function benchDocument(makeSection, bytes = TARGET_BYTES) {
  let text = '[big.md](big.md) [prose.md](prose.md) [typical.md](typical.md) [plain.md](plain.md)\n\n# Benchmark document\n\n';
  for (let i = 0; Buffer.byteLength(text) < bytes; i++) text += makeSection(i);
  return text;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const display = await startDisplay();
const home = makeHome();
const files = mkdtempSync(join(tmpdir(), 'lumadoc-bench-md-'));
let app;
try {
  mkdirSync(join(files, 'img'));
  for (let i = 0; i < 8; i++) writeFileSync(join(files, 'img', `figure ${i}.png`), png(320, 120, 40 + i * 20));
  const documents = [
    ['big.md', benchDocument(section)],
    ['prose.md', benchDocument(proseSection)],
    ['typical.md', benchDocument(section, TARGET_BYTES / 10)],
    ['plain.md', benchDocument((i) => section(i).replace('```js', '```'), TARGET_BYTES / 10)],
  ];
  for (const [name, text] of documents) writeFileSync(join(files, name), text);

  app = await launch(display.display, home, { args: [join(files, 'big.md')] });
  const { session } = app;
  await waitFor(async () => (await session.title()) === 'Lumadoc - big.md', { timeout: 60000, what: 'big.md' });
  const fmt = (v) => v.map((x) => x.toFixed(0)).join(' ');
  for (const [name, text] of documents) {
    // Opened once untimed, then again and again from its own link.
    await session.execute((n) => document.querySelector(`#content a[href="${n}"]`).click(), name);
    await waitFor(async () => (await session.title()) === `Lumadoc - ${name}`, { timeout: 60000, what: name });
    const inPage = [];
    const painted = [];
    for (let i = 0; i < RUNS; i++) {
      const result = await session.executeAsync((n) => new Promise((resolve) => {
        const content = document.getElementById('content');
        document.getElementById('scroller').scrollTop = 0;
        const start = performance.now();
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const inserted = performance.now() - start;
          // The second frame callback runs once the frame holding the new content has been drawn.
          requestAnimationFrame(() => requestAnimationFrame(() => resolve({ inserted, painted: performance.now() - start })));
        });
        observer.observe(content, { childList: true });
        content.querySelector(`a[href="${n}"]`).click();
      }), name);
      if (!result.ok) throw new Error(result.err);
      inPage.push(result.ok.inserted);
      painted.push(result.ok.painted);
    }
    const stats = await session.execute(() => ({
      sections: document.querySelectorAll('#content h2').length,
      tables: document.querySelectorAll('#content table').length,
      code: document.querySelectorAll('#content pre').length,
      images: document.querySelectorAll('#content img').length,
    }));
    console.log(`${name}, ${(Buffer.byteLength(text) / 1024).toFixed(0)} KiB: ${stats.sections} sections, ` +
      `${stats.tables} tables, ${stats.code} code blocks, ${stats.images} images; ${RUNS} runs (ms)`);
    console.log(`  click -> content in page  median ${median(inPage).toFixed(0)}  runs ${fmt(inPage)}`);
    console.log(`  click -> painted          median ${median(painted).toFixed(0)}  runs ${fmt(painted)}  (target <= 300)`);
  }
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
  rmSync(files, { recursive: true, force: true });
}
