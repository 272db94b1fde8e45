// PDF documents in the viewer page's own pdf.js viewer: open parameters, links, passwords,
// failures, Korean text without embedded fonts, remembered positions and the one open sequence.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, sleep, waitFor } from './lib/harness.mjs';
import { clickLinks, pageState, waitForTitle } from './lib/page.mjs';
import { koreanCidPdf, linkedPdf, numberedPdf } from './lib/pdf.mjs';
import { clickAt, xdo } from './lib/xdo.mjs';

const FIXTURES = join(ROOT, '..', 'shared', 'fixtures', 'hwp');
const VIEWER = 'lumadoc://localhost/index.html';

// What the PDF viewer in the content's frame shows.
const pdfState = (session) => session.execute(() => {
  const frame = document.querySelector('#content > iframe');
  const doc = frame?.contentDocument;
  const pdf = frame?.contentWindow?.lumadocPdf;
  if (!doc) return null;
  const message = doc.getElementById('message');
  return {
    frames: document.getElementById('content').children.length,
    ready: !!pdf && pdf.viewer.pagesCount > 0 && !doc.getElementById('viewer-container').hidden,
    pages: pdf?.viewer.pagesCount ?? 0,
    page: pdf?.viewer.currentPageNumber ?? 0,
    scale: pdf?.viewer.currentScale ?? 0,
    top: doc.getElementById('viewer-container').scrollTop,
    text: [...doc.querySelectorAll('.textLayer')].map((t) => t.textContent).join('|'),
    message: message.hidden ? null : message.textContent,
    password: !doc.getElementById('password-form').hidden,
    passwordNote: doc.getElementById('password-note').textContent,
  };
});

const waitForPdf = (session, what = 'the PDF', test = (s) => s?.ready && s.text.includes('Page')) =>
  waitFor(async () => {
    const s = await pdfState(session);
    return test(s) && s;
  }, { timeout: 20000, what });

// A point of an element inside the viewer frame, on the screen.
async function framePoint(session, selector, dx = 0.5, dy = 0.5) {
  const rect = await session.windowRect();
  const box = await session.execute((sel, fx, fy) => {
    const frame = document.querySelector('#content > iframe');
    const outer = frame.getBoundingClientRect();
    const r = frame.contentDocument.querySelector(sel).getBoundingClientRect();
    return { x: outer.left + r.left + r.width * fx, y: outer.top + r.top + r.height * fy };
  }, selector, dx, dy);
  return { x: rect.x + box.x, y: rect.y + box.y };
}

describe('PDF view', () => {
  const env = testEnvironment('lumadoc-pdf');
  const file = (name) => join(env.files, name);

  before(() => {
    writeFileSync(file('x.pdf'), numberedPdf(6));
    writeFileSync(file('links.pdf'), linkedPdf('https://example.org/from-pdf', 'a.md'));
    writeFileSync(file('korean.pdf'), koreanCidPdf('한글 문서'));
    writeFileSync(file('broken.pdf'), '%PDF-1.4\nthis is not a PDF body\n');
    execFileSync('qpdf', ['--encrypt', '1234', 'owner-pw', '256', '--', file('x.pdf'), file('secret.pdf')]);
    copyFileSync(join(FIXTURES, 'hwp5_rfp_long_tables.hwp'), file('long.hwp'));
    writeFileSync(file('a.md'), `# A\n\n${'Filler paragraph.\n\n'.repeat(80)}`);
    writeFileSync(file('index.md'), [
      '# PDFs', '',
      '[third](x.pdf#page=3) [missing](missing.pdf) [broken](broken.pdf) [secret](secret.pdf)',
      '[links](links.pdf) [korean](korean.pdf) [md](a.md) [hwp](long.hwp) [nomd](missing.md) [x](x.pdf)',
      '[half](x.pdf#zoom=50) [links1](links.pdf#page=1)',
    ].join('\n'));
  });

  it('shows a PDF from the command line in pdf mode: page 1, selectable text, zoom, a fixed container', async () => {
    const app = await env.launch({ args: [file('x.pdf')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'x.pdf');
      const shown = await waitForPdf(session);
      assert.deepEqual([shown.frames, shown.pages, shown.page, shown.message], [1, 6, 1, null]);
      const state = await pageState(session);
      assert.equal(state.contentClass, 'markdown-body pdf-mode');
      assert.equal(state.barTitle, 'x.pdf');
      assert.deepEqual(await session.execute(() => {
        const s = document.getElementById('scroller');
        return [getComputedStyle(s).overflowY, s.scrollHeight <= s.clientHeight];
      }), ['hidden', true]);

      // A real double press on the text selects a word of it.
      await clickAt(env.display, await framePoint(session, '.page[data-page-number="1"] .textLayer span'), 2);
      const selected = await session.execute(() =>
        document.querySelector('#content > iframe').contentWindow.getSelection().toString().trim());
      assert.ok(['Page', '1', 'Page 1'].includes(selected), `selected "${selected}"`);

      // Ctrl+plus zooms the PDF, Ctrl+0 fits the width again.
      const fit = (await pdfState(session)).scale;
      await xdo(env.display, 'key', 'ctrl+plus');
      await waitFor(async () => (await pdfState(session)).scale > fit * 1.05, { what: 'a larger zoom' });
      await xdo(env.display, 'key', 'ctrl+0');
      await waitFor(async () => Math.abs((await pdfState(session)).scale - fit) < 0.01, { what: 'the width again' });

      // The page number in the toolbar takes a page to go to.
      await clickAt(env.display, await framePoint(session, '#page-number'));
      await xdo(env.display, 'key', 'ctrl+a');
      await xdo(env.display, 'type', '5');
      await xdo(env.display, 'key', 'Return');
      await waitFor(async () => (await pdfState(session)).page === 5, { what: 'page 5' });
      assert.equal(await session.execute(() => document.querySelector('#content > iframe')
        .contentDocument.getElementById('page-count').textContent), '6');
    } finally {
      await app.stop();
    }
  });

  it('remembers the position across a reload and a restart, and a page in the link wins', async () => {
    let app = await env.launch({ args: [file('x.pdf')] });
    let position;
    try {
      const { session } = app;
      await waitForPdf(session);
      await session.execute(() => {
        const frame = document.querySelector('#content > iframe');
        frame.contentWindow.lumadocPdf.viewer.currentPageNumber = 4;
      });
      position = await waitFor(async () => {
        const s = await pdfState(session);
        return s.page === 4 && s.top > 0 && s;
      }, { what: 'page 4' });
      await sleep(500);
      // F5 inside the viewer frame reloads the document where it stands.
      await clickAt(env.display, await framePoint(session, '.page[data-page-number="4"]', 0.5, 0.3));
      await session.execute(() => { window.__before = document.querySelector('#content > iframe'); });
      await xdo(env.display, 'key', 'F5');
      await waitFor(() => session.execute(() => document.querySelector('#content > iframe') !== window.__before),
        { what: 'the reload' });
      const reloaded = await waitForPdf(session, 'the reloaded PDF');
      assert.equal(reloaded.page, 4);
      assert.ok(Math.abs(reloaded.top - position.top) <= 2, `${reloaded.top} vs ${position.top}`);
      await session.execute(() => { setTimeout(() => window.__LUMADOC__.invoke('close_window'), 50); });
      await Promise.race([app.exited(), sleep(10000)]);
    } finally {
      await app.stop();
    }
    const stored = JSON.parse(readFileSync(join(env.home.appData, 'scroll.json'), 'utf8'));
    assert.ok(Object.values(stored.positions).length > 0, JSON.stringify(stored));

    // [link followed from the index, what the viewer shows then]
    const cases = [
      ['x', 'the remembered position', (st) => st?.ready && st.page === 4 && Math.abs(st.top - position.top) <= 2],
      // A page or a zoom named in the link wins over the memory.
      ['third', 'page 3', (st) => st?.ready && st.page === 3],
      ['half', 'half size', (st) => st?.ready && Math.abs(st.scale - 0.5) < 0.001],
    ];
    for (const [link, what, shows] of cases) {
      app = await env.launch({ args: [file('index.md')] });
      try {
        const { session } = app;
        await waitForTitle(session, 'index.md');
        await clickLinks(session, [link]);
        await waitForPdf(session, what, shows);
        assert.equal(await session.url(), VIEWER);
      } finally {
        await app.stop();
      }
    }
  });

  it('follows links inside the PDF, hands web links to the system and opens files beside it', async () => {
    const app = await env.launch({ args: [file('links.pdf')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'links.pdf');
      await waitForPdf(session);
      await waitFor(() => session.execute(() => document.querySelector('#content > iframe')
        .contentDocument.querySelectorAll('.annotationLayer a').length === 3), { what: 'the link layer' });
      await clickAt(env.display, await framePoint(session, '.annotationLayer a[href="https://example.org/from-pdf"]'));
      await waitFor(() => app.output.stdout.includes('opening https://example.org/from-pdf with the system'),
        { timeout: 5000, what: 'the hand-off' });
      await sleep(300);
      assert.equal(await session.url(), VIEWER);
      assert.ok((await pdfState(session)).ready);
      await clickAt(env.display, await framePoint(session, '.annotationLayer a[href^="#"]'));
      await waitFor(async () => (await pdfState(session)).page === 3, { what: 'the internal link to page 3' });
    } finally {
      await app.stop();
    }

    // A link to a file beside the PDF opens it like a link in a Markdown document. The PDF is
    // opened at page 1 by its link: it remembers page 3 from above.
    const again = await env.launch({ args: [file('index.md')] });
    try {
      const { session } = again;
      await waitForTitle(session, 'index.md');
      await clickLinks(session, ['links1']);
      await waitForPdf(session, 'page 1', (s) => s?.ready && s.page === 1);
      const local = '.page[data-page-number="1"] .annotationLayer a[href^="https://lumadoc.invalid/"]';
      await waitFor(() => session.execute((sel) => {
        const doc = document.querySelector('#content > iframe').contentDocument;
        const link = doc.querySelector(sel);
        const r = link?.getBoundingClientRect();
        return r && r.height > 0 && doc.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === link;
      }, local), { what: 'the link to the file beside it' });
      await clickAt(env.display, await framePoint(session, local));
      await waitForTitle(session, 'a.md');
      assert.equal((await pageState(session)).contentClass, 'markdown-body');
    } finally {
      await again.stop();
    }
  });

  it('asks for a password, says when it is wrong, and says so when cancelled', async () => {
    const app = await env.launch({ args: [file('secret.pdf')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'secret.pdf');
      const asked = await waitForPdf(session, 'the password form', (s) => s?.password);
      assert.equal(asked.passwordNote, '이 문서는 암호로 보호되어 있습니다.');
      await clickAt(env.display, await framePoint(session, '#password-input'));
      await xdo(env.display, 'type', 'wrong');
      await xdo(env.display, 'key', 'Return');
      await waitFor(async () => (await pdfState(session)).passwordNote === '암호가 틀렸습니다. 다시 입력하세요.',
        { what: 'the wrong-password note' });
      await xdo(env.display, 'type', '1234');
      await xdo(env.display, 'key', 'Return');
      const opened = await waitForPdf(session, 'the opened PDF');
      assert.deepEqual([opened.pages, opened.password], [6, false]);

      await session.execute(() => { document.querySelector('#content > iframe').contentWindow.location.reload(); });
      await waitForPdf(session, 'the password form again', (s) => s?.password);
      await clickAt(env.display, await framePoint(session, '#password-cancel'));
      const cancelled = await waitForPdf(session, 'the message', (s) => s?.message);
      assert.match(cancelled.message, /암호를 입력하지 않아/);
    } finally {
      await app.stop();
    }
  });

  it('shows a clear message for a missing or damaged file and Hangul from a font it does not embed', async () => {
    const app = await env.launch({ args: [file('index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      await clickLinks(session, ['missing']);
      const missing = await waitForPdf(session, 'the missing-file message', (s) => s?.message);
      assert.equal(missing.message, `PDF 문서를 열 수 없습니다파일이 없습니다: ${file('missing.pdf')}`);
      assert.equal(await session.title(), 'Lumadoc - missing.pdf');
    } finally {
      await app.stop();
    }
    for (const [name, check] of [
      ['broken.pdf', (s) => s?.message && /손상된 파일/.test(s.message)],
      ['korean.pdf', (s) => s?.ready && s.text.includes('한글 문서')],
    ]) {
      const other = await env.launch({ args: [file(name)] });
      try {
        const shown = await waitForPdf(other.session, name, check);
        if (name === 'korean.pdf') {
          // Glyphs were drawn, not blanks: dark pixels where the text stands.
          const dark = await other.session.execute(() => {
            const frame = document.querySelector('#content > iframe');
            const canvas = frame.contentDocument.querySelector('.page canvas');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, Math.round(canvas.height * 0.2)).data;
            let count = 0;
            for (let i = 0; i < data.length; i += 4) if (data[i] < 128 && data[i + 3] > 0) count += 1;
            return count;
          });
          assert.ok(dark > 200, `dark pixels: ${dark}`);
        } else {
          assert.equal(shown.ready, false);
        }
      } finally {
        await other.stop();
      }
    }
  });

  describe('the last open wins', () => {
    // [name, links clicked, ms between them, what must be on screen]
    const cases = [
      ['PDF then Markdown in one go', ['x', 'md'], 0, 'md'],
      ['HWP then PDF in one go', ['hwp', 'x'], 0, 'pdf'],
      ['PDF then a missing Markdown file in one go', ['x', 'nomd'], 0, 'error'],
    ];
    for (const [name, links, gap, expected] of cases) {
      it(name, async () => {
        const app = await env.launch({ args: [file('index.md')] });
        try {
          const { session } = app;
          await waitForTitle(session, 'index.md');
          await clickLinks(session, links, gap);
          if (expected === 'pdf') await waitForPdf(session);
          else if (expected === 'md') await waitForTitle(session, 'a.md');
          else {
            await waitFor(() => session.execute(() => document.querySelector('#content h2')?.textContent === '파일을 열 수 없습니다'),
              { timeout: 20000, what: 'the error screen' });
          }
          await sleep(2000);
          const state = await pageState(session);
          const kinds = await session.execute(() => [...document.getElementById('content').children].map((c) => c.tagName));
          if (expected === 'pdf') {
            assert.equal(state.contentClass, 'markdown-body pdf-mode');
            assert.deepEqual(kinds, ['IFRAME']);
            assert.equal(state.title, 'Lumadoc - x.pdf');
          } else {
            assert.equal(state.contentClass, 'markdown-body');
            assert.ok(!kinds.includes('IFRAME') && !kinds.includes('svg'), kinds.join());
            assert.equal(state.title, expected === 'md' ? 'Lumadoc - a.md' : 'Lumadoc - index.md');
          }
        } finally {
          await app.stop();
        }
      });
    }
  });
});
