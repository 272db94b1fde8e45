// HWP and HWPX documents in the viewer: pages from the engine, chunked insertion, refusals,
// remembered positions and runs of spaces, on copies of the shared sample documents.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, sleep, waitFor } from './lib/harness.mjs';
import { invoke, pageState, waitForTitle } from './lib/page.mjs';

const FIXTURES = join(ROOT, '..', 'shared', 'fixtures', 'hwp');
const TOOL = join(ROOT, 'build', 'lumadoc-hwp');

const pagesOf = (file) => JSON.parse(execFileSync(TOOL, ['info', file], { encoding: 'utf8' })).pages;

// Opens `name` from a small Markdown document's link, so that the page is watched from the start.
async function openFromLink(session, name) {
  await session.execute((target) => {
    window.__chunks = [];
    const content = document.getElementById('content');
    new MutationObserver(() => {
      const pages = content.querySelectorAll(':scope > svg').length;
      if (pages && pages !== window.__chunks.at(-1)) window.__chunks.push(pages);
    }).observe(content, { childList: true });
    [...content.querySelectorAll('a')].find((a) => a.textContent === target).click();
  }, name);
}

const svgCount = (session) => session.execute(() => document.querySelectorAll('#content > svg').length);

describe('HWP view', () => {
  const env = testEnvironment('lumadoc-hwp');
  const copies = {};

  before(async () => {
    for (const name of ['hwp5_headerfooter.hwp', 'hwpx_table_simple.hwpx', 'hwp5_rfp_long_tables.hwp',
      'hwp5_password_12345.hwp', 'hwp5_distribution_v5110.hwp']) {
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

  it('keeps runs of spaces at their width', async () => {
    const app = await env.launch({ args: [copies['hwp5_distribution_v5110.hwp']] });
    try {
      const { session } = app;
      await waitFor(async () => (await svgCount(session)) === pagesOf(copies['hwp5_distribution_v5110.hwp']),
        { timeout: 20000, what: 'every page' });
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
