// HWP and HWPX documents in the viewer: pages from the engine, chunked insertion, refusals,
// remembered positions, spaces, and what of a page survives sanitising, on copies of the shared
// sample documents.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, sleep, waitFor } from './lib/harness.mjs';
import { invoke, pageState, waitForTitle } from './lib/page.mjs';
import { png } from './lib/png.mjs';

const FIXTURES = join(ROOT, '..', 'shared', 'fixtures', 'hwp');
const TOOL = join(ROOT, 'build', 'lumadoc-hwp');

// The system's own answer, from fontconfig: a family it has matches itself.
const installed = (family) => execFileSync('fc-list', [`:family=${family}`, 'family'], { encoding: 'utf8' }).trim() !== '';
const pagesOf = (file) => JSON.parse(execFileSync(TOOL, ['info', file], { encoding: 'utf8' })).pages;

// Opens `name` from a small Markdown document's link, so that the page is watched from the start.
async function openFromLink(session, name) {
  await session.execute((target) => {
    window.__chunks = [];
    const content = document.getElementById('content');
    new MutationObserver(() => {
      const pages = content.querySelectorAll(':scope > .hwp-page > svg').length;
      if (pages && pages !== window.__chunks.at(-1)) window.__chunks.push(pages);
    }).observe(content, { childList: true });
    [...content.querySelectorAll('a')].find((a) => a.textContent === target).click();
  }, name);
}

const svgCount = (session) => session.execute(() => document.querySelectorAll('#content > .hwp-page > svg').length);
// Pages away from the view wait to be drawn until the page is idle.
const everyPageDrawn = (session) => waitFor(async () => (await session.execute(() => document.querySelectorAll('#content .hwp-far').length)) === 0,
  { timeout: 20000, what: 'every page drawn' });

const PNG = `data:image/png;base64,${png(8, 6, 0x40).toString('base64')}`;

// What pages may hold and what the HWP view must drop before they are inserted:
// [case, markup inside <svg>, element, attribute, value it must keep (null: gone)].
const SANITISING = [
  ['picture', `<image x="1" y="2" width="8" height="6" href="${PNG}" preserveAspectRatio="none"/>`,
    'image', 'href', PNG],
  ['picture by xlink:href', `<image width="8" height="6" xlink:href="${PNG}"/>`, 'image', 'xlink:href', PNG],
  ['picture in a moved group', `<g transform="translate(10 20)"><image width="8" height="6" href="${PNG}"/></g>`,
    'g', 'transform', 'translate(10 20)'],
  ['clip path', '<defs><clipPath id="c1"><rect width="5" height="5"/></clipPath></defs><g clip-path="url(#c1)"/>',
    'g', 'clip-path', 'url(#c1)'],
  ['linear gradient', '<linearGradient id="lg"><stop offset="0.5" stop-color="#ff0000"/></linearGradient>',
    'stop', 'stop-color', '#ff0000'],
  ['radial gradient fill', '<radialGradient id="rg"/><rect width="4" height="4" fill="url(#rg)"/>',
    'rect', 'fill', 'url(#rg)'],
  ['pattern', '<pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4"/>',
    'pattern', 'patternUnits', 'userSpaceOnUse'],
  ['ellipse', '<ellipse cx="5" cy="5" rx="4" ry="2" opacity="0.5"/>', 'ellipse', 'opacity', '0.5'],
  ['circle', '<circle cx="5" cy="5" r="3" stroke-width="2"/>', 'circle', 'r', '3'],
  ['polygon', '<polygon points="0,0 4,0 2,3" stroke-dasharray="2 1"/>', 'polygon', 'points', '0,0 4,0 2,3'],
  ['polyline', '<polyline points="0,0 4,4" stroke-linecap="round"/>', 'polyline', 'stroke-linecap', 'round'],
  ['marker', '<marker id="m" markerWidth="4" markerHeight="4" orient="auto"><path d="M0 0L4 2L0 4z"/></marker>'
    + '<path d="M0 0H9" marker-end="url(#m)"/>', 'path[d="M0 0H9"]', 'marker-end', 'url(#m)'],
  ['greyscale filter', '<filter id="f"><feColorMatrix type="saturate" values="0"/></filter>'
    + `<image width="8" height="6" href="${PNG}" filter="url(#f)"/>`, 'feColorMatrix', 'values', '0'],
  ['web link', '<a href="https://example.org/guide"><text>web</text></a>', 'a', 'href', 'https://example.org/guide'],
  ['mail link', '<a href="mailto:someone@example.org"><text>mail</text></a>', 'a', 'href', 'mailto:someone@example.org'],
  ['spaced text', '<text x="1" y="9" textLength="40" lengthAdjust="spacingAndGlyphs" letter-spacing="2">a  b</text>',
    'text', 'lengthAdjust', 'spacingAndGlyphs'],
  ['script', '<script>window.__ran = true</script>', 'script', null, null],
  ['foreign object', '<foreignObject><div>html</div></foreignObject>', 'foreignObject', null, null],
  ['html inside', '<foreignObject><img src="x" onerror="window.__ran = true"></foreignObject>', 'img', null, null],
  ['event handler', '<rect width="1" height="1" onclick="window.__ran = true"/>', 'rect', 'onclick', null],
  ['load handler', '<image width="1" height="1" onload="window.__ran = true"/>', 'image', 'onload', null],
  ['javascript link', '<a href="javascript:window.__ran = true"><text>x</text></a>', 'a', 'href', null],
  ['javascript xlink', '<a xlink:href="javascript:window.__ran = true"><text>x</text></a>', 'a', 'xlink:href', null],
  ['file link', '<a href="file:///etc/passwd"><text>x</text></a>', 'a', 'href', null],
  ['remote picture', '<image width="1" height="1" href="https://example.org/t.png"/>', 'image', 'href', null],
  ['svg picture', '<image width="1" height="1" href="data:image/svg+xml;base64,PHN2Zy8+"/>', 'image', 'href', null],
  ['remote paint', '<rect width="1" height="1" fill="url(https://example.org/p.svg#g)"/>', 'rect', 'fill', null],
  ['style attribute', '<rect width="1" height="1" style="fill: url(https://example.org/p.svg#g)"/>',
    'rect', 'style', null],
  ['style sheet', '<style>text { display: none }</style>', 'style', null, null],
  ['use', '<use href="#c1"/>', 'use', null, null],
  ['animation', '<a href="https://example.org/"><set attributeName="href" to="javascript:alert(1)"/></a>',
    'set', null, null],
  ['gradient reference', '<linearGradient id="l2" href="#lg"/>', 'linearGradient', 'href', null],
];

describe('HWP view', () => {
  const env = testEnvironment('lumadoc-hwp');
  const copies = {};

  before(async () => {
    for (const name of ['hwp5_headerfooter.hwp', 'hwpx_table_simple.hwpx', 'hwp5_rfp_long_tables.hwp',
      'hwp5_password_12345.hwp', 'hwp5_distribution_v5110.hwp', 'hwpx_pictures_4.hwpx',
      'hwp5_shape_rectangles.hwp']) {
      copies[name] = join(env.files, name);
      copyFileSync(join(FIXTURES, name), copies[name]);
    }
    writeFileSync(join(env.files, 'index.md'), Object.keys(copies).map((n) => `[${n}](${n})`).join('\n\n'));
  });

  it('shows every page of an HWP and an HWPX document under its name', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      for (const name of ['hwp5_headerfooter.hwp', 'hwpx_table_simple.hwpx']) {
        await openFromLink(session, name);
        await waitForTitle(session, name);
        const expected = pagesOf(copies[name]);
        await waitFor(async () => (await svgCount(session)) === expected, { what: `${expected} pages of ${name}` });
        const state = await pageState(session);
        assert.equal(state.contentClass, 'markdown-body hwp-mode');
        assert.equal(state.barTitle, name);
        // Text stays text: selectable and searchable.
        assert.ok(await session.execute(() => document.querySelectorAll('#content svg text').length > 0));
        assert.equal(state.url, 'lumadoc://localhost/index.html');
        // A fresh page opens the start-up list again for the next one.
        await session.execute(() => location.reload());
        await waitForTitle(session, 'index.md');
      }
    } finally {
      await app.stop();
    }
  });

  it('inserts a long document six pages at a time', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const expected = pagesOf(copies['hwp5_rfp_long_tables.hwp']);
      assert.ok(expected > 20);
      await openFromLink(session, 'hwp5_rfp_long_tables.hwp');
      await waitFor(async () => (await svgCount(session)) === expected, { timeout: 30000, what: 'every page' });
      const chunks = await session.execute(() => window.__chunks);
      assert.equal(chunks[0], 6);
      assert.equal(chunks.at(-1), expected);
      for (let i = 1; i < chunks.length; i++) assert.ok(chunks[i] - chunks[i - 1] <= 6, `chunk step ${chunks}`);
      assert.ok(chunks.length >= Math.ceil(expected / 6) - 1, `insertions ${chunks}`);
    } finally {
      await app.stop();
    }
  });

  it('places pages it has not drawn yet where they stand once drawn, also when pages are scaled down', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const expected = pagesOf(copies['hwp5_rfp_long_tables.hwp']);
      await openFromLink(session, 'hwp5_rfp_long_tables.hwp');
      await waitFor(async () => (await svgCount(session)) === expected, { timeout: 30000, what: 'every page' });
      const boxes = await session.execute(() => {
        const content = document.getElementById('content');
        const pages = [...content.querySelectorAll(':scope > .hwp-page')];
        const layout = () => {
          const top = content.getBoundingClientRect().top;
          return pages.map((page) => {
            const box = page.getBoundingClientRect();
            return [box.top - top, box.width, box.height];
          });
        };
        // As shown, then every page as it stands before it is drawn, then every page drawn.
        const compare = () => {
          const asShown = layout();
          for (const page of pages) page.classList.add('hwp-far');
          const notDrawn = layout();
          for (const page of pages) {
            page.classList.remove('hwp-far');
            page.style.contentVisibility = 'visible';
          }
          const allDrawn = layout();
          for (const page of pages) page.style.contentVisibility = 'auto';
          return { asShown, notDrawn, allDrawn };
        };
        const wide = compare();
        content.style.width = '480px';
        const narrow = compare();
        content.style.width = '';
        return { wide, narrow };
      });
      for (const [width, { asShown, notDrawn, allDrawn }] of Object.entries(boxes)) {
        assert.equal(asShown.length, expected);
        for (const [state, boxesOf] of [['as shown', asShown], ['not drawn', notDrawn]]) {
          boxesOf.forEach((box, i) => box.forEach((value, k) => assert.ok(Math.abs(value - allDrawn[i][k]) < 0.01,
            `${width}, page ${i + 1} ${state}: ${box} where drawn ${allDrawn[i]}`)));
        }
      }
      // Scaled with the window: narrower than the content, in the page's proportions.
      const [, width, height] = boxes.narrow.asShown[0];
      assert.ok(width <= 480 && Math.abs(height / width - 1122.5 / 793.75) < 0.01, `${width} x ${height}`);
    } finally {
      await app.stop();
    }
  });

  it('draws the pages near the view first, those the view moves to at once, and every page when idle', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const expected = pagesOf(copies['hwp5_rfp_long_tables.hwp']);
      // When the first pages come in, before anything else runs: which are drawn, and which are
      // drawn once the view is moved to the last of them.
      await session.execute(() => {
        const content = document.getElementById('content');
        const view = document.getElementById('scroller');
        const observer = new MutationObserver(() => {
          const pages = [...content.querySelectorAll(':scope > .hwp-page')];
          if (pages.length === 0) return;
          observer.disconnect();
          const drawn = () => pages.map((page) => !page.classList.contains('hwp-far'));
          window.__atFirst = drawn();
          view.scrollTop = pages.at(-1).offsetTop;
          view.dispatchEvent(new Event('scroll'));
          window.__afterMove = drawn();
          view.scrollTop = 0;
        });
        observer.observe(content, { childList: true });
      });
      await openFromLink(session, 'hwp5_rfp_long_tables.hwp');
      await waitFor(async () => (await svgCount(session)) === expected, { timeout: 30000, what: 'every page' });
      const { atFirst, afterMove } = await session.execute(() => ({ atFirst: window.__atFirst, afterMove: window.__afterMove }));
      assert.equal(atFirst.length, 6);
      assert.equal(atFirst[0], true, 'the first page is drawn with the first pages');
      assert.equal(atFirst.at(-1), false, `the sixth page waits: ${atFirst}`);
      assert.equal(afterMove.at(-1), true, `a move of the view draws the page it reaches: ${afterMove}`);
      // Then every page, once the page is idle.
      await everyPageDrawn(session);
    } finally {
      await app.stop();
    }
  });

  it('stops inserting pages once a newer document replaces the view', async () => {
    writeFileSync(join(env.files, 'next.md'), '# Next\n\nplain text\n');
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      await openFromLink(session, 'hwp5_rfp_long_tables.hwp');
      await waitFor(async () => (await svgCount(session)) >= 6, { timeout: 20000, what: 'the first pages' });
      // A drop of a Markdown file, delivered the way the host delivers it.
      await session.execute((p) => window.__LUMADOC_EVENT__('file-drop', { paths: [p], position: { x: 1, y: 1 } }),
        join(env.files, 'next.md'));
      await waitForTitle(session, 'next.md');
      await sleep(1500);
      const state = await pageState(session);
      assert.equal(state.title, 'Lumadoc - next.md');
      assert.equal(state.contentClass, 'markdown-body');
      assert.equal(await svgCount(session), 0);
      assert.equal(await session.execute(() => document.querySelector('#content h1')?.textContent), 'Next');
    } finally {
      await app.stop();
    }
  });

  it('shows the engine refusal of a password-protected document on the error screen', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      await openFromLink(session, 'hwp5_password_12345.hwp');
      const screen = await waitFor(() => session.execute(() => {
        const h2 = document.querySelector('#content > h2');
        return h2 && { heading: h2.textContent, colour: getComputedStyle(h2).color,
          detail: document.querySelector('#content > pre')?.textContent };
      }), { timeout: 20000, what: 'the error screen' });
      assert.deepEqual(screen, {
        heading: '한글 문서를 열 수 없습니다',
        colour: 'rgb(198, 40, 40)',
        detail: '암호가 걸린 문서는 열 수 없습니다. 한글에서 암호를 해제한 뒤 다시 열어 주세요.',
      });
      const state = await pageState(session);
      assert.equal(state.title, 'Lumadoc - index.md');
      assert.equal(state.contentClass, 'markdown-body hwp-mode');
    } finally {
      await app.stop();
    }
  });

  it('shows an engine that stopped inside a document, and opens the next document with a fresh one', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      await openFromLink(session, 'hwp5_headerfooter.hwp');
      await waitForTitle(session, 'hwp5_headerfooter.hwp');
      await waitFor(async () => (await svgCount(session)) === 1, { what: 'the first document' });
      // A call into the page that throws inside the engine leaves the engine mid-call, as an
      // abort does: the page's own text measuring, failing for this one document.
      await session.execute(() => {
        window.__measure = window.measureTextWidth;
        window.measureTextWidth = () => { throw new Error('measuring failed'); };
      });
      const drop = (name) => session.execute((p) => window.__LUMADOC_EVENT__('file-drop',
        { paths: [p], position: { x: 1, y: 1 } }), copies[name]);
      await drop('hwpx_table_simple.hwpx');
      const screen = await waitFor(() => session.execute(() => {
        const h2 = document.querySelector('#content > h2');
        return h2 && { heading: h2.textContent, detail: document.querySelector('#content > pre')?.textContent };
      }), { timeout: 20000, what: 'the error screen' });
      assert.equal(screen.heading, '한글 문서를 열 수 없습니다');
      assert.equal(screen.detail, '한글 엔진이 이 문서를 처리하다가 멈췄습니다. 문서가 너무 크거나 손상되었을 수 있습니다.'
        + ' (measuring failed)');
      await session.execute(() => { window.measureTextWidth = window.__measure; });

      const expected = pagesOf(copies['hwp5_rfp_long_tables.hwp']);
      await drop('hwp5_rfp_long_tables.hwp');
      await waitForTitle(session, 'hwp5_rfp_long_tables.hwp');
      await waitFor(async () => (await svgCount(session)) === expected, { timeout: 30000, what: 'every page' });
      assert.ok(await session.execute(() => document.querySelectorAll('#content svg text').length > 100),
        'text of the next document');
      assert.equal(await session.execute(() => document.querySelector('#content > h2')), null);
    } finally {
      await app.stop();
    }
  });

  it('keeps runs of spaces at their width', async () => {
    const app = await env.launch({ args: [copies['hwp5_distribution_v5110.hwp']] });
    try {
      const { session } = app;
      await waitFor(async () => (await svgCount(session)) === pagesOf(copies['hwp5_distribution_v5110.hwp']),
        { timeout: 20000, what: 'every page' });
      // Measured where it is drawn: pages away from the view are drawn once the page is idle.
      await everyPageDrawn(session);
      const run = await session.execute(() => {
        const text = [...document.querySelectorAll('#content svg text')]
          .find((t) => t.textContent === '2024.   12.   13.');
        return text && {
          whiteSpace: getComputedStyle(text).whiteSpace,
          chars: text.getNumberOfChars(),
          space: text.getExtentOfChar(5).width,
          // From the end of "2024." to the start of "12."
          gap: text.getStartPositionOfChar(8).x - text.getEndPositionOfChar(4).x,
        };
      });
      assert.ok(run, 'the dated line is on a page');
      assert.equal(run.whiteSpace, 'pre');
      assert.equal(run.chars, 17);
      assert.ok(run.space > 0, `space ${run.space}`);
      assert.ok(Math.abs(run.gap - 3 * run.space) < 0.5, `gap ${run.gap}, space ${run.space}`);
    } finally {
      await app.stop();
    }
  });

  it("names a document's face in the pages only when the system has it", async () => {
    const app = await env.launch({ args: [copies['hwp5_distribution_v5110.hwp']] });
    try {
      const { session } = app;
      await waitFor(async () => (await svgCount(session)) === pagesOf(copies['hwp5_distribution_v5110.hwp']),
        { timeout: 20000, what: 'every page' });
      const firsts = await session.execute(() => [...new Set([...document.querySelectorAll('#content svg text')]
        .map((text) => text.getAttribute('font-family').split(',')[0].trim().replace(/^'|'$/g, '')))]);
      // The document names NanumGothic by its Korean name, which the set-up installs, and 맑은 고딕.
      assert.ok(installed('나눔고딕'), 'the test set-up installs NanumGothic');
      for (const face of ['나눔고딕', '맑은 고딕']) assert.equal(firsts.includes(face), installed(face), `${face}: ${firsts}`);
      // A face left out still falls back to its kind: 맑은 고딕 is a Gothic.
      if (!installed('맑은 고딕')) assert.ok(firsts.includes('Noto Sans CJK KR'), `${firsts}`);
    } finally {
      await app.stop();
    }
  });

  it('draws with the faces it remembers from earlier runs, and draws again when one has come or gone', async () => {
    const name = 'hwp5_distribution_v5110.hwp';
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      // As if NanumGothic had been installed since an earlier run found it missing; the page is
      // loaded again so that the view starts from that memory.
      await session.execute(() => {
        localStorage.setItem('lumadoc.hwp.faces', JSON.stringify([['나눔고딕', false], ['맑은 고딕', false]]));
        location.reload();
      });
      await waitForTitle(session, 'index.md');
      // Each drawing of the document: its pages as they come in, a new drawing from a new first page.
      await session.execute(() => {
        window.__drawings = [];
        new MutationObserver(() => {
          const pages = [...document.querySelectorAll('#content > .hwp-page > svg')];
          if (pages.length === 0) return;
          if (pages[0] !== window.__drawings.at(-1)?.[0]) window.__drawings.push([]);
          const drawing = window.__drawings.at(-1);
          drawing.push(...pages.slice(drawing.length));
        }).observe(document.getElementById('content'), { childList: true });
      });
      const namesNanum = () => session.execute(() => window.__drawings.map((pages) => pages
        .some((svg) => [...svg.querySelectorAll('text')].some((t) => t.getAttribute('font-family').startsWith("'나눔고딕'")))));
      await openFromLink(session, name);
      await waitFor(async () => (await namesNanum()).length >= 2, { timeout: 20000, what: 'the document drawn a second time' });
      await waitFor(async () => (await svgCount(session)) === pagesOf(copies[name]), { what: 'every page' });
      // First as remembered, then with NanumGothic, once the page measured the face when idle.
      assert.deepEqual(await namesNanum(), [false, true]);
      const remembered = new Map(JSON.parse(await session.execute(() => localStorage.getItem('lumadoc.hwp.faces'))));
      assert.equal(remembered.get('나눔고딕'), true);
      assert.equal(remembered.get('맑은 고딕'), installed('맑은 고딕'));
      assert.equal((await pageState(session)).barTitle, name);
      // Put right once: the document is not drawn a third time.
      await sleep(1000);
      assert.equal((await namesNanum()).length, 2);
    } finally {
      await app.stop();
    }
  });

  it('keeps what pages are drawn with and drops what could run or load', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const result = await session.executeAsync(async (cases) => {
        const { createSvgSanitizer } = await import(new URL('views/svg_profile.js', document.baseURI).href);
        const sanitize = createSvgSanitizer(DOMPurify, window);
        const wrong = [];
        for (const [name, markup, selector, attribute, expected] of cases) {
          const root = sanitize(`<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">${markup}</svg>`);
          const element = root.querySelector(`svg ${selector}`);
          const got = attribute === null ? (element ? 'present' : null) : (element?.getAttribute(attribute) ?? null);
          const want = attribute === null ? null : expected;
          if (got !== want) wrong.push(`${name}: ${got}`);
          document.body.append(root); // handlers that survived would fire here
        }
        await new Promise((r) => setTimeout(r, 200));
        return { wrong, ran: window.__ran === true };
      }, SANITISING);
      assert.deepEqual(result.ok, { wrong: [], ran: false });
    } finally {
      await app.stop();
    }
  });

  // [case, markup, taken as parsed]: engine pages and markup that only DOMPurify may decide on.
  const AS_PARSED = [
    ['plain page', '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" xml:space="preserve">'
      + '<text x="1" y="9" font-family="\'함초롬바탕\', serif">한글 a &amp; b</text></svg>\n', true],
    ['picture and link', `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><image href="${PNG}"/>`
      + `<image xlink:href="${PNG}"/><a href="https://example.org/"><rect width="1" height="1"/></a></svg>`, true],
    ['text that reads as markup', '<svg><text>a &lt;b&gt; c &lt;/text&gt;</text></svg>', false],
    ['comment', '<svg><!-- note --><rect width="1"/></svg>', false],
    ['id shadowing the document', '<svg><clipPath id="cookie"/></svg>', false],
    ['id shadowing a form', '<svg><clipPath id="length"/></svg>', false],
    ['padded value', '<svg><rect width=" 5"/></svg>', false],
    ['scheme in a paint', '<svg><rect fill="javascript:alert(1)"/></svg>', false],
    ['self-closing in a value', '<svg><text font-family="a/>b">x</text></svg>', false],
    ['data attribute', '<svg><g data-x="1"/></svg>', false],
    ['HTML beside the page', '<svg></svg><p>html</p>', false],
    ['text beside the page', 'loose<svg></svg>', false],
    ['MathML inside', '<svg><math><mi>x</mi></math></svg>', false],
    ['title', '<svg><title>t</title></svg>', false],
    ['padded link', '<svg><a href=" https://example.org/"><text>x</text></a></svg>', false],
    ['xlink in the wrong place', '<svg><rect xlink:href="#a"/></svg>', false],
  ];

  it('sanitises pages exactly as DOMPurify alone does, taking clean pages as parsed', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      // The engine is brought up by the page's own warm-up, not a second time here.
      await waitFor(() => session.execute(() => document.documentElement.dataset.hwpEngine === 'warm'),
        { timeout: 20000, what: 'the engine' });
      const result = await session.executeAsync(async (cases, files) => {
        const profile = await import(new URL('views/svg_profile.js', document.baseURI).href);
        const engine = await import(new URL('vendor/hwp/lumadoc_hwp.js', document.baseURI).href);
        await engine.ready();
        // Real pages: pictures, shapes and long tables as the engine writes them.
        for (const file of files) {
          const bytes = new Uint8Array(await (await fetch(window.__LUMADOC__.convertFileSrc(file))).arrayBuffer());
          const doc = new engine.HwpDocument(bytes);
          let svg = '';
          for (let i = 0; i < Math.min(doc.pageCount, 6); i += 1) svg += doc.renderPageSvg(i);
          doc.free();
          cases.push([file, svg, true]);
        }
        const sanitize = profile.createSvgSanitizer(DOMPurify, window);
        // DOMPurify alone, with the profile and its hook.
        const purify = DOMPurify(window);
        purify.addHook('uponSanitizeAttribute', (node, data) => {
          if (!profile.svgAttributeAllowed(node.nodeName.toLowerCase(), data.attrName, data.attrValue)) data.keepAttr = false;
        });
        const markupOf = (fragment) => {
          const box = document.createElement('div');
          box.append(fragment);
          return box.innerHTML;
        };
        const wrong = [];
        for (const [name, markup, asParsed] of cases) {
          const template = document.createElement('template');
          template.innerHTML = markup;
          if (profile.svgTreeClean(template.content, document) !== asParsed) wrong.push(`${name}: as parsed ${!asParsed}`);
          if (markupOf(sanitize(markup)) !== markupOf(purify.sanitize(markup, profile.SVG_PROFILE))) wrong.push(`${name}: differs`);
        }
        return wrong;
      }, AS_PARSED, ['hwp5_rfp_long_tables.hwp', 'hwpx_pictures_4.hwpx', 'hwp5_shape_rectangles.hwp'].map((n) => copies[n]));
      assert.deepEqual(result, { ok: [] });
    } finally {
      await app.stop();
    }
  });

  it('shows a picture of a page and hands a link on it to the browser', async () => {
    const page = '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">'
      + '<defs><clipPath id="pic-clip"><rect x="20" y="20" width="80" height="60"/></clipPath></defs>'
      + `<g transform="translate(10 10)" clip-path="url(#pic-clip)"><image x="20" y="20" width="80" height="60" href="${PNG}" preserveAspectRatio="none"/></g>`
      + '<a href="https://example.org/guide?x=1#part-2"><rect x="200" y="100" width="120" height="40" fill="#3366cc"/></a>'
      + '<image x="0" y="0" width="10" height="10" href="https://example.org/tracker.png"/>'
      + '</svg>\n';
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      // Pages as the engine is about to write them, through the view's own path.
      const patched = await session.executeAsync(async (svg) => {
        const engine = await import(new URL('vendor/hwp/lumadoc_hwp.js', document.baseURI).href);
        engine.HwpDocument.prototype.renderPageSvg = () => svg;
        return true;
      }, page);
      assert.deepEqual(patched, { ok: true });
      await openFromLink(session, 'hwp5_headerfooter.hwp');
      await waitForTitle(session, 'hwp5_headerfooter.hwp');
      await waitFor(async () => (await svgCount(session)) === 1, { what: 'the page' });
      const picture = await session.executeAsync(async () => {
        const images = [...document.querySelectorAll('#content > .hwp-page > svg image')];
        const image = images[0];
        await image.decode();
        const box = image.getBoundingClientRect();
        return {
          remote: images[1].getAttribute('href'),
          href: image.getAttribute('href').slice(0, 22),
          clipped: image.parentElement.getAttribute('clip-path'),
          shown: box.width > 0 && box.height > 0,
        };
      });
      assert.deepEqual(picture, {
        ok: { remote: null, href: 'data:image/png;base64,', clipped: 'url(#pic-clip)', shown: true },
      });
      await session.click(await session.findElement('#content > .hwp-page > svg a rect'));
      await waitFor(() => app.output.stdout.includes('opening https://example.org/guide?x=1#part-2 with the system'),
        { timeout: 5000, what: 'the hand-off to the browser' });
      await sleep(300);
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');
      assert.equal(await session.title(), 'Lumadoc - hwp5_headerfooter.hwp');
    } finally {
      await app.stop();
    }
  });

  it('shows the pictures and drawing objects the engine draws', async () => {
    const app = await env.launch({ args: [join(env.files, 'index.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      await openFromLink(session, 'hwpx_pictures_4.hwpx');
      await waitForTitle(session, 'hwpx_pictures_4.hwpx');
      await waitFor(async () => (await svgCount(session)) === 1, { what: 'the page' });
      // Embedded pictures survive sanitising, load under the page's policy and decode.
      const pictures = await session.executeAsync(async () => {
        const images = [...document.querySelectorAll('#content > .hwp-page > svg image')];
        const decoded = await Promise.all(images.map((i) => i.decode().then(() => true, () => false)));
        return images.map((image, k) => {
          const box = image.getBoundingClientRect();
          return { data: image.getAttribute('href').startsWith('data:image/png;base64,'),
            decoded: decoded[k], shown: box.width > 100 && box.height > 50 };
        });
      });
      assert.deepEqual(pictures.ok, Array(4).fill({ data: true, decoded: true, shown: true }));

      await session.execute(() => location.reload());
      await waitForTitle(session, 'index.md');
      await openFromLink(session, 'hwp5_shape_rectangles.hwp');
      await waitForTitle(session, 'hwp5_shape_rectangles.hwp');
      await waitFor(async () => (await svgCount(session)) === 1, { what: 'the page' });
      const shapes = await session.execute(() => {
        const svg = document.querySelector('#content > .hwp-page > svg');
        const fills = [...svg.querySelectorAll(':scope > path')].map((p) => p.getAttribute('fill'));
        const referenced = fills.filter((f) => f && f.startsWith('url(#')).map((f) => f.slice(5, -1));
        return {
          paths: fills.length,
          // Gradients and hatching resolve to definitions of this page.
          defined: referenced.map((id) => document.getElementById(id)?.tagName),
          textBox: [...svg.querySelectorAll('text')].some((t) => t.textContent === 'abcdef'),
        };
      });
      assert.deepEqual(shapes, { paths: 6, defined: ['pattern', 'linearGradient'], textBox: true });
    } finally {
      await app.stop();
    }
  });

  it('remembers the reading position across restarts, also beyond the first pages', async () => {
    const file = copies['hwp5_rfp_long_tables.hwp'];
    const expected = pagesOf(file);
    for (const offset of [2500, 20000]) {
      let app = await env.launch({ args: [file] });
      await waitFor(async () => (await svgCount(app.session)) === expected, { timeout: 30000, what: 'every page' });
      await app.session.execute((y) => { document.getElementById('scroller').scrollTop = y; }, offset);
      await sleep(400); // past the page's report interval
      await app.session.execute(() => { setTimeout(() => window.__LUMADOC__.invoke('close_window'), 50); });
      await Promise.race([app.exited(), sleep(10000)]);
      await app.stop();
      const stored = JSON.parse(readFileSync(join(env.home.appData, 'scroll.json'), 'utf8'));
      assert.ok(Object.values(stored.positions).includes(offset), `stored ${JSON.stringify(stored)}`);

      app = await env.launch({ args: [file] });
      try {
        await waitFor(async () => (await svgCount(app.session)) === expected, { timeout: 30000, what: 'every page' });
        const top = await waitFor(async () => {
          const y = await app.session.execute(() => document.getElementById('scroller').scrollTop);
          return Math.abs(y - offset) <= 1 && y;
        }, { timeout: 5000, what: `the position ${offset}` });
        assert.ok(Math.abs(top - offset) <= 1);
        assert.equal((await invoke(app.session, 'open_binary', { path: file })).ok, offset);
      } finally {
        await app.stop();
      }
    }
  });
});
