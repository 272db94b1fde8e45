// The warm-ups at idle after the first document: the Markdown road's and the HWP engine's bring
// them up without touching the page, gives way to a document the reader opens meanwhile, and a warm-up that fails
// leaves the next HWP document to open as usual.
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, waitFor } from './lib/harness.mjs';
import { pageState, waitForTitle } from './lib/page.mjs';

const FIXTURES = join(ROOT, '..', 'shared', 'fixtures', 'hwp');
const NAMES = ['hwp5_headerfooter.hwp', 'hwpx_table_simple.hwpx'];

const warmUpStage = (session) => session.execute(() => document.documentElement.dataset.hwpEngine ?? null);
const pageCount = (session) => session.execute(() => document.querySelectorAll('#content > .hwp-page > svg').length);

// The document's one page on screen, with text and no error.
async function assertShown(session, name) {
  await waitForTitle(session, name);
  await waitFor(async () => (await pageCount(session)) === 1, { timeout: 20000, what: `the page of ${name}` });
  const shown = await session.execute(() => ({
    text: document.querySelectorAll('#content > .hwp-page > svg text').length > 0,
    error: document.querySelector('#content > h2')?.textContent ?? null,
  }));
  assert.deepEqual(shown, { text: true, error: null }, name);
  assert.equal((await pageState(session)).contentClass, 'markdown-body hwp-mode');
}

const clickLink = (session, name) => session.execute((target) => {
  [...document.querySelectorAll('#content a')].find((a) => a.textContent === target).click();
}, name);

describe('HWP engine warm-up', () => {
  const env = testEnvironment('lumadoc-hwp-warm');
  let index;

  before(() => {
    for (const name of NAMES) copyFileSync(join(FIXTURES, name), join(env.files, name));
    index = join(env.files, 'index.md');
    writeFileSync(index, NAMES.map((n) => `[${n}](${n})`).join('\n\n'));
  });

  it('warms the Markdown road and the engine while the first document is read, leaving the page as it was', async () => {
    const app = await env.launch({ args: [index] });
    try {
      const { session } = app;
      await waitForTitle(session, 'index.md');
      const page = () => session.execute(() => ({
        content: document.getElementById('content').innerHTML,
        body: [...document.body.children].map((child) => child.id || child.localName),
        markdown: document.documentElement.dataset.markdownWarm ?? null,
      }));
      const before = await page();
      await waitFor(async () => (await warmUpStage(session)) === 'warm', { timeout: 20000, what: 'a warm engine' });
      const after = await session.execute(() => ({
        // Nothing of the warm-up documents anywhere in the page.
        pages: document.querySelectorAll('svg text').length,
        warmText: document.body.textContent.includes('준비'),
      }));
      assert.deepEqual(after, { pages: 0, warmText: false });
      assert.deepEqual(await page(), { ...before, markdown: 'warm' });
      assert.equal((await pageState(session)).title, 'Lumadoc - index.md');
      // The engine module is loaded: importing it again hands over the same, initialised module.
      const ready = await session.executeAsync(async () => {
        const engine = await import(new URL('vendor/hwp/lumadoc_hwp.js', document.baseURI).href);
        await engine.ready(); // throws when the engine was never initialised
        return true;
      });
      assert.deepEqual(ready, { ok: true });
      await clickLink(session, 'hwp5_headerfooter.hwp');
      await assertShown(session, 'hwp5_headerfooter.hwp');
    } finally {
      await app.stop();
    }
  });

  // The reader's click lands as the warm-up starts, or a moment into it (in the page, without a
  // round trip to the test).
  for (const [when, delay] of [['as it starts', 0], ['while it runs', 40]]) {
    it(`shows a document opened ${when} as usual`, async () => {
      const app = await env.launch({ args: [index] });
      try {
        const { session } = app;
        await waitForTitle(session, 'index.md');
        await session.execute((name, ms) => {
          const click = () => [...document.querySelectorAll('#content a')].find((a) => a.textContent === name).click();
          new MutationObserver((_, observer) => {
            if (document.documentElement.dataset.hwpEngine !== 'warming') return;
            observer.disconnect();
            setTimeout(click, ms);
          }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-hwp-engine'] });
        }, 'hwpx_table_simple.hwpx', delay);
        await assertShown(session, 'hwpx_table_simple.hwpx');
        const stage = await waitFor(async () => {
          const s = await warmUpStage(session);
          return s !== 'warming' && s;
        }, { what: 'the end of the warm-up' });
        assert.ok(['skipped', 'warm'].includes(stage), stage);
        // And the next one, on the same engine.
        await session.execute((p) => window.__LUMADOC_EVENT__('file-drop', { paths: [p], position: { x: 1, y: 1 } }),
          join(env.files, 'hwp5_headerfooter.hwp'));
        await assertShown(session, 'hwp5_headerfooter.hwp');
      } finally {
        await app.stop();
      }
    });
  }

  it('waits while a Markdown document opened meanwhile is still being laid out', async () => {
    // Long enough to be laid out in pieces over several frames, short enough to stay whole in the
    // page (a longer one holds the warm-up off while it is shown; see below).
    let long = '# Long\n\n';
    for (let i = 0; long.length < 400 * 1024; i += 1) {
      long += `## Part ${i}\n\nSome text of part ${i} with *emphasis* and \`code\`.\n\n\`\`\`js\nconst v${i} = [${i}].map((x) => x * 2);\n\`\`\`\n\n`;
    }
    writeFileSync(join(env.files, 'long.md'), long);
    writeFileSync(join(env.files, 'list.md'), '[long.md](long.md)\n');
    const app = await env.launch({ args: [join(env.files, 'list.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'list.md');
      // The engine measures text while it lays out the warm-up document: count what it measures
      // while the document is still being laid out, from the click, made as the warm-up starts.
      await session.execute(() => {
        const content = document.getElementById('content');
        window.__seen = { busy: false, measuredWhileBusy: 0 };
        let measure;
        Object.defineProperty(window, 'measureTextWidth', {
          configurable: true,
          get: () => (font, text) => {
            if (content.hasAttribute('aria-busy')) window.__seen.measuredWhileBusy += 1;
            return measure(font, text);
          },
          set: (fn) => { measure = fn; },
        });
        new MutationObserver((_, observer) => {
          if (document.documentElement.dataset.hwpEngine !== 'warming') return;
          observer.disconnect();
          content.querySelector('a').click();
        }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-hwp-engine'] });
        new MutationObserver(() => {
          if (content.hasAttribute('aria-busy')) window.__seen.busy = true;
        }).observe(content, { attributes: true, attributeFilter: ['aria-busy'] });
      });
      await waitFor(async () => (await warmUpStage(session)) === 'warm', { timeout: 60000, what: 'a warm engine' });
      const seen = await session.execute(() => window.__seen);
      assert.deepEqual(seen, { busy: true, measuredWhileBusy: 0 });
      assert.equal((await pageState(session)).title, 'Lumadoc - long.md');
    } finally {
      await app.stop();
    }
  });

  it('holds off while a document kept in the page piece by piece is shown, and goes on after it', async () => {
    writeFileSync(join(env.files, 'huge.md'), `[short](short.md)\n\n${'A line of a long log.\n'.repeat(40000)}`);
    writeFileSync(join(env.files, 'short.md'), '# Short\n');
    const app = await env.launch({ args: [join(env.files, 'huge.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'huge.md');
      await waitFor(() => session.execute(() => !document.getElementById('content').hasAttribute('aria-busy')),
        { timeout: 60000, what: 'the whole document' });
      await new Promise((resolve) => setTimeout(resolve, 3000));
      // The Markdown warm-up, which goes first, waits; the engine's has not begun.
      assert.deepEqual(await session.execute(() => ({
        markdown: document.documentElement.dataset.markdownWarm ?? null,
        hwp: document.documentElement.dataset.hwpEngine ?? null,
      })), { markdown: 'warming', hwp: null });
      await session.execute(() => document.querySelector('#content a').click());
      await waitForTitle(session, 'short.md');
      await waitFor(async () => (await warmUpStage(session)) === 'warm', { timeout: 60000, what: 'a warm engine' });
    } finally {
      await app.stop();
    }
  });

  // Each breaks one step of the warm-up only while it runs; the program starts without a document
  // so that the breakage is in place before the first document brings the warm-up on.
  const BREAKAGES = [
    ['the engine stops inside the warm-up document', () => {
      const thrower = () => { throw new Error('measuring failed'); };
      let measure;
      Object.defineProperty(window, 'measureTextWidth', {
        configurable: true,
        get: () => (document.documentElement.dataset.hwpEngine === 'warming' ? thrower : measure),
        set: (fn) => { measure = fn; },
      });
    }],
    ['the engine refuses the warm-up document', () => {
      const encode = TextEncoder.prototype.encode;
      TextEncoder.prototype.encode = function encodeOrNothing(text) {
        return document.documentElement.dataset.hwpEngine === 'warming' ? new Uint8Array(0) : encode.call(this, text);
      };
    }],
    ['the engine cannot be compiled during the warm-up', () => {
      const compile = WebAssembly.compile;
      WebAssembly.compile = function compileOrFail(bytes) {
        return document.documentElement.dataset.hwpEngine === 'warming'
          ? Promise.reject(new Error('no memory for the compiler')) : compile.call(this, bytes);
      };
    }],
  ];

  for (const [name, breakage] of BREAKAGES) {
    it(`opens the next HWP document when ${name}`, async () => {
      const app = await env.launch();
      try {
        const { session } = app;
        await session.execute(breakage);
        await session.execute((p) => window.__LUMADOC_EVENT__('file-drop', { paths: [p], position: { x: 1, y: 1 } }),
          index);
        await waitForTitle(session, 'index.md');
        await waitFor(async () => (await warmUpStage(session)) === 'failed', { timeout: 20000, what: 'the failed warm-up' });
        // Only logged: the reader's document stays on screen.
        const state = await pageState(session);
        assert.equal(state.title, 'Lumadoc - index.md');
        assert.equal(await session.execute(() => document.querySelector('#content > h2')), null);
        await clickLink(session, 'hwp5_headerfooter.hwp');
        await assertShown(session, 'hwp5_headerfooter.hwp');
        await session.execute((p) => window.__LUMADOC_EVENT__('file-drop', { paths: [p], position: { x: 1, y: 1 } }),
          join(env.files, 'hwpx_table_simple.hwpx'));
        await assertShown(session, 'hwpx_table_simple.hwpx');
      } finally {
        await app.stop();
      }
    });
  }
});
