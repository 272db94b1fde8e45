// What a reader notices at once: keys scroll after an open, the width holds, wide tables and
// pictures from above the folder show, anchors find their headings, GitHub's small looks, and the
// last document asked for is the one on screen whatever order the opens come in.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { png } from './lib/png.mjs';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, sleep, waitFor } from './lib/harness.mjs';
import { clickLinks, invoke, nextFrames, pageState, waitForTitle } from './lib/page.mjs';
import { xdo } from './lib/xdo.mjs';

const FIXTURES = join(ROOT, '..', 'shared', 'fixtures', 'hwp');

const FILLER = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} of filler text that makes the page tall.`).join('\n\n');

const offsetFromTop = (session, id) => session.execute((i) => {
  const top = document.getElementById('scroller').getBoundingClientRect().top;
  return document.getElementById(i).getBoundingClientRect().top - top;
}, id);

const scrollTop = (session) => session.execute(() => document.getElementById('scroller').scrollTop);

const svgCount = (session) => session.execute(() => document.querySelectorAll('#content svg').length);

describe('reading comfort', () => {
  const env = testEnvironment('lumadoc-reading');
  let readme;

  before(() => {
    mkdirSync(join(env.files, 'img'));
    mkdirSync(join(env.files, 'translations'));
    writeFileSync(join(env.files, 'img', 'x.png'), png(7, 5));
    writeFileSync(join(env.files, 'img', 'other.png'), png(3, 3));
    writeFileSync(join(env.files, 'notes.txt'), 'not for the page');
    copyFileSync(join(FIXTURES, 'hwp5_rfp_long_tables.hwp'), join(env.files, 'long.hwp'));
    const wideRow = (cell) => `| ${Array.from({ length: 24 }, (_, i) => `${cell}${i}`).join(' | ')} |`;
    readme = join(env.files, 'translations', 'README-ko.md');
    writeFileSync(readme, [
      '---',
      'title: 번역',
      'tags:',
      '  - a',
      '  - b',
      '---',
      '',
      '# Content',
      '',
      '[to content](#content) [case](#Duck-Typing)',
      '',
      '![above](../img/x.png)',
      '',
      '- [ ] open task',
      '- [x] done task',
      '',
      'Press <kbd>Ctrl</kbd>+<kbd>C</kbd>.',
      '',
      wideRow('heading'),
      `|${' --- |'.repeat(24)}`,
      wideRow('unbreakable-cell-content-'),
      '',
      FILLER,
      '',
      '## Duck typing',
      '',
      FILLER,
    ].join('\n'));
    writeFileSync(join(env.files, 'short.md'), '# Short\n\n[readme](translations/README-ko.md)\n');
    writeFileSync(join(env.files, 'a.md'), `# A\n\n${FILLER}\n`);
    writeFileSync(join(env.files, 'seq.md'), '# Sequence\n\n[md](a.md) [hwp](long.hwp) [missing](missing.md)\n');
  });

  it('gives the document the keys right after it opens', async () => {
    const app = await env.launch({ args: [readme] });
    try {
      const { session } = app;
      await waitForTitle(session, 'README-ko.md');
      await nextFrames(session);
      assert.equal(await session.execute(() => document.activeElement?.id), 'scroller');
      // No focus ring on the container.
      assert.equal(await session.execute(() => getComputedStyle(document.getElementById('scroller')).outlineStyle), 'none');
      await xdo(env.display, 'key', 'Next');
      await waitFor(async () => (await scrollTop(session)) > 100, { what: 'PageDown to scroll' });
      await xdo(env.display, 'key', 'End');
      await waitFor(async () => session.execute(() => {
        const s = document.getElementById('scroller');
        return Math.abs(s.scrollTop + s.clientHeight - s.scrollHeight) <= 1;
      }), { what: 'End to reach the bottom' });
      await xdo(env.display, 'key', 'Home');
      await waitFor(async () => (await scrollTop(session)) === 0, { what: 'Home to reach the top' });
      await xdo(env.display, 'key', 'space');
      await waitFor(async () => (await scrollTop(session)) > 100, { what: 'Space to scroll' });
    } finally {
      await app.stop();
    }
  });

  it('shows GitHub looks, wide tables, pictures from above the folder and anchors in any case', async () => {
    const app = await env.launch({ args: [readme] });
    try {
      const { session } = app;
      await waitForTitle(session, 'README-ko.md');
      await nextFrames(session);

      // Front matter is a small table, not a heading.
      assert.deepEqual(await session.execute(() => {
        const table = document.querySelector('#content table.front-matter');
        return {
          headings: [...document.querySelectorAll('#content h1, #content h2')].map((h) => h.textContent),
          keys: [...table.querySelectorAll('th')].map((c) => c.textContent),
          values: [...table.querySelectorAll('td')].map((c) => c.textContent),
        };
      }), { headings: ['Content', 'Duck typing'], keys: ['title', 'tags'], values: ['번역', 'a, b'] });

      // Task items show only their box; keys look like keys.
      assert.deepEqual(await session.execute(() => [...document.querySelectorAll('#content li')].map((li) => [
        li.classList.contains('task-list-item'), getComputedStyle(li).listStyleType, !!li.querySelector('input[type=checkbox]'),
      ])), [[true, 'none', true], [true, 'none', true]]);
      assert.deepEqual(await session.execute(() => {
        const style = getComputedStyle(document.querySelector('#content kbd'));
        return [style.borderTopLeftRadius, style.backgroundColor, style.display];
      }), ['6px', 'rgb(246, 248, 250)', 'inline-block']);

      // The wide table scrolls inside the card; the view itself does not scroll sideways.
      assert.deepEqual(await session.execute(() => {
        const scroller = document.getElementById('scroller');
        const wrap = document.querySelector('#content table:not(.front-matter)').parentElement;
        return {
          viewFits: scroller.scrollWidth <= scroller.clientWidth,
          wrapped: wrap.classList.contains('table-wrap'),
          tableScrolls: wrap.scrollWidth > wrap.clientWidth + 200,
          overflow: getComputedStyle(wrap).overflowX,
        };
      }), { viewFits: true, wrapped: true, tableScrolls: true, overflow: 'auto' });

      // The picture above the folder shows; its neighbours and other files there stay refused.
      await waitFor(() => session.execute(() => document.querySelector('#content img').naturalWidth === 7),
        { what: 'the picture from above the folder' });
      const statuses = await session.executeAsync(async (paths) => Promise.all(paths.map(async (p) => {
        try {
          return (await fetch(window.__LUMADOC__.convertFileSrc(p))).status;
        } catch {
          return 'refused';
        }
      })), [join(env.files, 'img', 'other.png'), join(env.files, 'notes.txt'), join(env.files, 'img', 'x.png')]);
      assert.deepEqual(statuses.ok, [403, 403, 200]);

      // The heading "Content" cannot take the content element's id, yet "#content" leads to it.
      assert.deepEqual(await session.execute(() => [
        document.querySelectorAll('[id="content"]').length,
        document.querySelector('#content h1').id,
      ]), [1, 'content-1']);
      await session.execute(() => { document.getElementById('scroller').scrollTop = 600; });
      await session.click(await session.findElement('#content a[href="#content"]'));
      await waitFor(async () => Math.abs(await offsetFromTop(session, 'content-1')) <= 1, { what: 'the heading Content' });

      // An anchor written with other capitals finds its heading.
      await session.click(await session.findElement('#content a[href="#Duck-Typing"]'));
      await waitFor(async () => Math.abs(await offsetFromTop(session, 'duck-typing')) <= 1, { what: 'the heading Duck typing' });
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');
    } finally {
      await app.stop();
    }
  });

  it('keeps the content width whether or not the document scrolls', async () => {
    const app = await env.launch({ args: [join(env.files, 'short.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'short.md');
      await nextFrames(session);
      const width = () => session.execute(() => ({
        card: document.getElementById('content').getBoundingClientRect().width,
        scrolls: document.getElementById('scroller').scrollHeight > document.getElementById('scroller').clientHeight,
      }));
      const short = await width();
      assert.equal(short.scrolls, false);
      await session.click(await session.findElement('#content a'));
      await waitForTitle(session, 'README-ko.md');
      await nextFrames(session);
      const long = await width();
      assert.equal(long.scrolls, true);
      assert.equal(long.card, short.card);
    } finally {
      await app.stop();
    }
  });

  describe('the last open wins', () => {
    // [name, links clicked, ms between them, what must be on screen, an offset to report there]
    const cases = [
      ['Markdown then HWP in one go', ['md', 'hwp'], 0, 'hwp', 1234],
      ['HWP then Markdown in one go', ['hwp', 'md'], 0, 'md', 1111],
      ['HWP then a missing Markdown file 50 ms later', ['hwp', 'missing'], 50, 'error', null],
    ];
    for (const [name, links, gap, expected, offset] of cases) {
      it(name, async () => {
        const app = await env.launch({ args: [join(env.files, 'seq.md')] });
        try {
          const { session } = app;
          await waitForTitle(session, 'seq.md');
          if (gap) {
            // The later click must come while the HWP document is still being read. Its bytes are
            // held back, as from a slow disk: on a fast machine the whole read can take less than
            // the gap, and then the document replaces the list before the later link is clicked.
            await session.execute(() => {
              const original = window.fetch;
              window.fetch = (resource, ...rest) => (String(resource).endsWith('long.hwp')
                ? new Promise((resolve) => { setTimeout(resolve, 1000); }).then(() => original(resource, ...rest))
                : original(resource, ...rest));
            });
          }
          await clickLinks(session, links, gap);
          if (expected === 'hwp') {
            await waitForTitle(session, 'long.hwp', 30000);
            await waitFor(async () => (await svgCount(session)) > 20, { timeout: 30000, what: 'the HWP pages' });
          } else if (expected === 'md') {
            await waitForTitle(session, 'a.md', 30000);
          } else {
            await waitFor(() => session.execute(() => document.querySelector('#content h2')?.textContent === '파일을 열 수 없습니다'),
              { timeout: 30000, what: 'the error screen' });
          }
          // Long enough for an overtaken HWP load to have inserted pages, had it gone on.
          await sleep(2500);
          const state = await pageState(session);
          if (expected === 'hwp') {
            assert.equal(state.contentClass, 'markdown-body hwp-mode');
            assert.equal(state.title, 'Lumadoc - long.hwp');
          } else {
            assert.equal(state.contentClass, 'markdown-body');
            assert.equal(await svgCount(session), 0);
            assert.equal(state.title, expected === 'md' ? 'Lumadoc - a.md' : 'Lumadoc - seq.md');
          }
          if (expected === 'error') return;

          // Offsets go to the document on screen, under its own key.
          await session.execute((y) => { document.getElementById('scroller').scrollTop = y; }, offset);
          await sleep(500);
          const onScreen = expected === 'hwp'
            ? await invoke(session, 'open_binary', { path: join(env.files, 'long.hwp') })
            : (await invoke(session, 'read_markdown', { path: join(env.files, 'a.md') })).ok?.scroll;
          assert.equal(onScreen.ok ?? onScreen, offset);
          const other = expected === 'hwp'
            ? (await invoke(session, 'read_markdown', { path: join(env.files, 'a.md') })).ok.scroll
            : (await invoke(session, 'open_binary', { path: join(env.files, 'long.hwp') })).ok;
          assert.notEqual(other, offset);
        } finally {
          await app.stop();
        }
      });
    }
  });
});
