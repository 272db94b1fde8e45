// Large Markdown documents arrive piece by piece; what the reader relies on stays exact.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep, waitFor } from './lib/harness.mjs';
import { clickLinks, screenPoint, waitForTitle } from './lib/page.mjs';
import { clickAt } from './lib/xdo.mjs';

function section(i) {
  return `## Setup

Section ${i} with **bold**, *emphasis*, \`code\` and a [link](#last-heading). 한국어 문장도 있습니다.
Second line of the paragraph.

| a | b |
|---|---|
| ${i} | ${i * 2} |

\`\`\`js
const value${i} = ${i};
\`\`\`

`;
}

// About `bytes` of sections with the same heading, a heading whose id a later element takes
// first in a whole-document pass, and a last heading to link to.
function bigDocument(bytes) {
  let text = '# Big document\n\n[small](small.md)\n\n## Anchor target\n\n';
  let sections = 0;
  while (text.length < bytes) text += section(sections++);
  // Enough text after the last heading for it to reach the top of the window.
  text += `<div id="anchor-target">taken by a later element</div>\n\n## Last heading\n\n${'The end.\n\n'.repeat(80)}`;
  return { text, sections };
}

// A log file: one paragraph of thousands of lines.
const LOG_LINES = Array.from({ length: 5000 }, (_, i) => `2026-12-15 12:${String(i % 60).padStart(2, '0')}:00 INFO line ${i} of the log`);

describe('large Markdown documents', () => {
  const env = testEnvironment('lumadoc-large');
  let app;
  let big;
  let huge;

  before(() => {
    big = bigDocument(1024 * 1024);
    huge = bigDocument(10 * 1024 * 1024);
    writeFileSync(join(env.files, 'big.md'), big.text);
    writeFileSync(join(env.files, 'copy.md'), big.text);
    writeFileSync(join(env.files, 'huge.md'), huge.text);
    writeFileSync(join(env.files, 'small.md'), '# Small\n\n[to the end](big.md#last-heading)\n\n[huge](huge.md)\n\n[notes](notes.md)\n\n[log](log.md)\n\n[to the end of the copy](copy.md#last-heading)\n');
    writeFileSync(join(env.files, 'log.md'), `[small](small.md)\n\n${LOG_LINES.join('\n')}\n`);
    // A footnote whose reference is at the top and whose note is at the end, a heading in the
    // middle whose id the note takes first, and code far down.
    const filler = bigDocument(300 * 1024).text.replace(/^# Big document[^]*?## Anchor target\n\n/, '');
    writeFileSync(join(env.files, 'notes.md'), `# Notes\n\n[small](small.md)\n\nA claim.[^far]\n\n${filler}\n## fn-far\n\n${filler}\n`
      + '```js\nconst farAway = 1;\n```\n\n[^far]: The far note.\n');
  });
  after(async () => {
    await app?.stop().catch(() => {});
  });

  const headingTop = (session, id) => session.execute((i) => {
    const target = document.getElementById(i);
    return target ? target.getBoundingClientRect().top - document.getElementById('scroller').getBoundingClientRect().top : null;
  }, id);

  // Brings each piece into view in turn (pieces far from the view keep no elements), collects the
  // ids of its second-level headings, and counts the pieces that held elements at each stop.
  const walkPieces = async (session) => {
    const count = await session.execute(() => document.querySelectorAll('#content .md-piece').length);
    const ids = [];
    let mostLive = 0;
    for (let i = 0; i < count; i++) {
      const answer = await session.executeAsync(async (index) => {
        const piece = document.querySelectorAll('#content .md-piece')[index];
        piece.scrollIntoView({ block: 'start', behavior: 'instant' });
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const live = [...document.querySelectorAll('#content .md-piece')].filter((p) => p.childElementCount > 0).length;
        return { ids: [...piece.querySelectorAll('h2')].map((h) => h.id), live };
      }, i);
      if (answer.err) assert.fail(answer.err);
      ids.push(...answer.ok.ids);
      mostLive = Math.max(mostLive, answer.ok.live);
    }
    return { ids, mostLive };
  };

  // The top of the document, where its links are, back in the page.
  const toTop = (session) => session.execute(() => { document.getElementById('scroller').scrollTop = 0; })
    .then(() => waitFor(() => session.execute(() => [...document.querySelectorAll('#content a')].some((a) => a.textContent === 'small')),
      { what: 'the top of the document' }));

  // From the top of the document in the page through small.md to `name`.md, all of it in.
  const openWhole = async (session, name) => {
    await toTop(session);
    await clickLinks(session, ['small']);
    await waitForTitle(session, 'small.md');
    await clickLinks(session, [name]);
    await waitForTitle(session, `${name}.md`);
    await waitFor(() => session.execute(() => !document.getElementById('content').hasAttribute('aria-busy')),
      { timeout: 60000, what: `the whole of ${name}.md` });
  };

  it('gives every heading the id a whole-document pass gives it, keeping only pieces near the view', async () => {
    app = await env.launch({ args: [join(env.files, 'big.md')] });
    const { session } = app;
    await waitForTitle(session, 'big.md');
    await waitFor(() => session.execute(() => !!document.querySelector('#content [id="anchor-target-1"]')),
      { timeout: 60000, what: 'the settled ids' });
    await waitFor(async () => {
      const h = await session.execute(() => document.getElementById('scroller').scrollHeight);
      await sleep(500);
      return h === await session.execute(() => document.getElementById('scroller').scrollHeight);
    }, { timeout: 60000, what: 'the last piece' });
    const { ids, mostLive } = await walkPieces(session);
    const expected = ['anchor-target-1', ...Array.from({ length: big.sections }, (_, i) => (i === 0 ? 'setup' : `setup-${i}`)), 'last-heading'];
    assert.deepEqual(ids, expected);
    const pieces = await session.execute(() => document.querySelectorAll('#content .md-piece').length);
    assert.ok(pieces > 20 && mostLive <= 6, `${mostLive} of ${pieces} pieces held elements at once`);
  });

  it('restores a saved offset deep in the document exactly after a restart', async () => {
    const { session } = app;
    const offset = await session.execute(() => {
      const scroller = document.getElementById('scroller');
      scroller.scrollTop = Math.round((scroller.scrollHeight - scroller.clientHeight) * 0.8);
      return scroller.scrollTop;
    });
    assert.ok(offset > 100000, `offset ${offset}`);
    await sleep(600); // past the scroll reports' throttle
    await app.stop();
    app = await env.launch({ args: [join(env.files, 'big.md')] });
    await waitForTitle(app.session, 'big.md');
    await waitFor(async () => (await app.session.execute(() => document.getElementById('scroller').scrollTop)) === offset,
      { timeout: 60000, what: `the offset ${offset}` });
  });

  // Where the last heading stands in the document, brought into the page from the end.
  const lastHeadingPlace = (session) => session.executeAsync(async () => {
    const scroller = document.getElementById('scroller');
    scroller.scrollTop = scroller.scrollHeight;
    for (let i = 0; i < 100 && !document.getElementById('last-heading'); i++) await new Promise((r) => setTimeout(r, 50));
    const content = document.getElementById('content');
    return document.getElementById('last-heading').getBoundingClientRect().top - content.getBoundingClientRect().top;
  }).then((answer) => answer.ok);
  // The block at the top of the view (at a line 40 px into it, or the first below that line when
  // the line falls between two blocks) and how far into the view it starts; null while the piece
  // there has no elements.
  const blockAtTop = (session) => session.execute(() => {
    const box = document.getElementById('scroller').getBoundingClientRect();
    const line = box.top + 40;
    const hit = document.elementFromPoint(box.left + box.width / 2, line)?.closest('#content .md-piece');
    if (!hit) return null;
    const pieces = [...document.querySelectorAll('#content .md-piece')];
    for (const piece of pieces.slice(pieces.indexOf(hit))) {
      if (piece.childElementCount === 0) return null;
      const block = [...piece.children].find((child) => child.getBoundingClientRect().bottom > line);
      if (block) return { top: block.getBoundingClientRect().top - box.top, text: block.textContent.slice(0, 60) };
    }
    return null;
  });

  it('lays out what is far below the first screen later, ending exactly as laid out in one go', async () => {
    // Opened at the top (no saved offset): once the first screen is shown, pieces far below come
    // in with an estimated height.
    await app.stop();
    app = await env.launch({ args: [join(env.files, 'copy.md')] });
    let { session } = app;
    await waitForTitle(session, 'copy.md');
    await waitFor(() => session.execute(() => !document.getElementById('content').hasAttribute('aria-busy')),
      { timeout: 60000, what: 'the whole of copy.md' });
    // Taken deep at once and closed: the pieces above are laid out before the offset is filed.
    const deep = await session.executeAsync(async () => {
      const scroller = document.getElementById('scroller');
      const estimated = document.querySelectorAll('#content [data-estimated]').length;
      scroller.scrollTop = Math.round(scroller.scrollHeight * 0.7);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const above = [...document.querySelectorAll('#content [data-estimated]')]
        .filter((p) => p.getBoundingClientRect().bottom <= scroller.getBoundingClientRect().top).length;
      return { estimated, above };
    });
    assert.ok(deep.ok.estimated > 10 && deep.ok.above > 0, JSON.stringify(deep.ok));
    const shown = await blockAtTop(session);
    await session.execute(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', ctrlKey: true })));
    await Promise.race([app.exited(), sleep(10000)]);
    await app.stop();

    app = await env.launch({ args: [join(env.files, 'copy.md')] });
    session = app.session;
    await waitForTitle(session, 'copy.md');
    await waitFor(() => session.execute(() => !document.getElementById('content').hasAttribute('aria-busy')),
      { timeout: 60000, what: 'the whole of copy.md again' });
    // The pieces around the restored place come back in the frame after it is applied.
    const restored = await waitFor(() => blockAtTop(session), { what: 'the restored place' });
    assert.equal(restored.text, shown.text);
    // An offset is whole pixels, and so is each move that keeps the view while pieces above it
    // come back: two half pixels at most.
    assert.ok(Math.abs(restored.top - shown.top) < 2, `${restored.top} px from the top, not ${shown.top}`);
    // Every estimate laid out, the last heading stands where a single layout puts it: the one a
    // link to it makes, which lays out everything above it as it comes.
    await waitFor(() => session.execute(() => !document.querySelector('#content [data-estimated]')),
      { timeout: 60000, what: 'every estimate laid out' });
    const later = await lastHeadingPlace(session);
    await session.execute(() => { document.getElementById('scroller').scrollTop = 0; });
    await clickLinks(session, ['small']);
    await waitForTitle(session, 'small.md');
    await clickLinks(session, ['to the end of the copy']);
    await waitForTitle(session, 'copy.md');
    await waitFor(async () => Math.abs(await headingTop(session, 'last-heading') ?? 1e9) < 2,
      { timeout: 60000, what: 'the last heading at the top' });
    const one = await lastHeadingPlace(session);
    assert.ok(Math.abs(later - one) <= 1, `the last heading ${later} px down, not ${one}`);
  });

  it('lands on a heading far down when a link names it', async () => {
    const { session } = app;
    await toTop(session);
    await clickLinks(session, ['small']);
    await waitForTitle(session, 'small.md');
    await clickLinks(session, ['to the end']);
    await waitForTitle(session, 'big.md');
    await waitFor(async () => Math.abs(await headingTop(session, 'last-heading') ?? 1e9) < 2,
      { timeout: 60000, what: 'the last heading at the top' });
  });

  it('follows a link inside the document to a heading whose piece is parked', async () => {
    const { session } = app;
    await toTop(session);
    await waitFor(() => session.execute(() => !document.getElementById('content').hasAttribute('aria-busy')
      && !document.getElementById('last-heading')), { timeout: 60000, what: 'the last piece parked' });
    await session.execute(() => document.querySelector('#content a[href="#last-heading"]').click());
    await waitFor(async () => Math.abs(await headingTop(session, 'last-heading') ?? 1e9) < 2,
      { timeout: 60000, what: 'the last heading at the top' });
    // What is on screen around it is in the page, not blank space.
    const shown = await session.execute(() => {
      const box = document.getElementById('scroller').getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + 10)?.closest('#content .md-piece') !== null;
    });
    assert.ok(shown);
    // Pieces above it come back from the HTML kept while they were parked, text and all.
    await session.execute(() => document.getElementById('scroller').scrollBy(0, -2 * innerHeight));
    const sections = () => session.execute(() => [...document.querySelectorAll('#content .md-piece')]
      .filter((piece) => piece.childElementCount > 0 && piece.textContent.includes('Section '))
      .map((piece) => piece.textContent));
    await waitFor(async () => (await sections()).length > 0, { timeout: 30000, what: 'a piece of sections back' });
    for (const text of await sections()) {
      assert.ok(text.includes('한국어 문장도 있습니다.') && !text.includes('\ufffd'), text.slice(0, 200));
    }
  });

  it('lands on a link\'s target even when a scroll of the page\'s own stops the way there', async () => {
    const { session } = app;
    // From the top, with the last piece parked: the link is clicked, and a few frames into the
    // smooth scroll the view is moved as a piece coming back above the view at another height
    // moves it, which ends a smooth scroll wherever it is. With `keepScrolling`, such scrolls then
    // keep coming (as pieces above the view come back one after another); the answer is whether
    // the view reached the target while they did.
    const clickAndStopShort = async (keepScrolling) => {
      await toTop(session);
      await waitFor(() => session.execute(() => !document.getElementById('last-heading')), { timeout: 60000, what: 'the last piece parked' });
      return (await session.executeAsync(async (keep) => {
        const scroller = document.getElementById('scroller');
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        document.querySelector('#content a[href="#last-heading"]').click();
        await frame();
        await frame();
        await frame();
        scroller.scrollTop = 3000;
        if (!keep) return null;
        const atTarget = () => {
          const target = document.getElementById('last-heading');
          return target !== null && Math.abs(target.getBoundingClientRect().top - scroller.getBoundingClientRect().top) < 2;
        };
        // Past the landing's own time limit: without a look while scrolls come, it never lands.
        for (let i = 0; i < 80; i++) {
          scroller.dispatchEvent(new Event('scroll'));
          if (atTarget()) return true;
          await new Promise((r) => setTimeout(r, 100));
        }
        return false;
      }, keepScrolling)).ok;
    };
    await clickAndStopShort(false);
    await waitFor(async () => Math.abs(await headingTop(session, 'last-heading') ?? 1e9) < 2,
      { timeout: 30000, what: 'the last heading at the top' });
    assert.equal(await clickAndStopShort(true), true, 'landed while the scrolls kept coming');
  });

  it('keeps footnotes, their ids and highlighting working in pieces that come back', async () => {
    const { session } = app;
    await openWhole(session, 'notes');
    assert.equal(await session.execute(() => document.getElementById('fn-far')), null, 'the note is parked');
    await session.execute(() => document.querySelector('a[data-footnote-ref]').click());
    // The note is the last thing in the document: in view, if not at the top.
    const inView = async (id) => {
      const top = await headingTop(session, id);
      return top !== null && top >= -2 && top < await session.execute(() => document.getElementById('scroller').clientHeight);
    };
    await waitFor(() => inView('fn-far'), { timeout: 30000, what: 'the note in view' });
    assert.equal(await session.execute(() => document.getElementById('fn-far').textContent.includes('The far note.')), true);
    await session.execute(() => document.querySelector('#fn-far a[data-footnote-backref]').click());
    await waitFor(async () => Math.abs(await headingTop(session, 'fnref-far') ?? 1e9) < 40,
      { timeout: 30000, what: 'the reference in view' });
    // The heading that met the note's id first in a whole-document pass gives way to it.
    const heading = await session.executeAsync(async () => {
      const target = document.querySelector('#content a[href="#fn-far-1"]') ?? document.createElement('a');
      target.href = '#fn-far-1';
      document.getElementById('content').prepend(target);
      target.click();
      await new Promise((r) => setTimeout(r, 1500));
      return document.getElementById('fn-far-1')?.tagName ?? null;
    });
    assert.equal(heading.ok, 'H2');
    // Code in a piece that comes back is highlighted again.
    await session.execute(() => {
      const scroller = document.getElementById('scroller');
      scroller.scrollTop = scroller.scrollHeight;
    });
    await waitFor(() => session.execute(() => [...document.querySelectorAll('#content pre code')]
      .some((code) => code.textContent.includes('farAway') && code.querySelector('[class^="hljs-"]'))),
    { timeout: 30000, what: 'highlighted code far down' });
  });

  it('shows a long paragraph cut into pieces as one, line after line', async () => {
    const { session } = app;
    await openWhole(session, 'log');
    const result = await session.execute(() => {
      const pieces = [...document.querySelectorAll('#content .md-piece')];
      // The top of each line box: the rectangles of a paragraph's text, one per line.
      const lineTops = (p) => {
        const range = document.createRange();
        range.selectNodeContents(p);
        return [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))].sort((a, b) => a - b);
      };
      const joins = [];
      let lineGap = null;
      for (let i = 1; i < pieces.length; i++) {
        const before = lineTops(pieces[i - 1].querySelector('p:last-child'));
        const after = lineTops(pieces[i].querySelector('p'));
        lineGap ??= before[1] - before[0];
        joins.push({ continued: pieces[i].firstElementChild.className, gap: after[0] - before.at(-1) });
      }
      return { count: pieces.length, joins, lineGap, lines: document.getElementById('content').innerText.split('\n').filter(Boolean).slice(1) };
    });
    assert.ok(result.count > 3, `${result.count} pieces`);
    for (const join of result.joins) {
      assert.equal(join.continued, 'md-continued');
      assert.ok(Math.abs(join.gap - result.lineGap) <= 1, `a gap of ${join.gap} px where lines are ${result.lineGap} px apart`);
    }
    assert.deepEqual(result.lines, LOG_LINES);
  });

  it('stops the pieces of a document when a newer one is opened', async () => {
    const { session } = app;
    await toTop(session);
    await clickLinks(session, ['small']);
    await waitForTitle(session, 'small.md');
    await clickLinks(session, ['huge']);
    await waitForTitle(session, 'huge.md', 60000);
    await clickLinks(session, ['small']);
    await waitForTitle(session, 'small.md');
    const counts = [];
    for (let i = 0; i < 3; i++) {
      await sleep(300);
      counts.push(await session.execute(() => document.querySelectorAll('#content h2, #content h1').length));
    }
    assert.deepEqual(counts, [1, 1, 1]);
  });

  it('closes at once from the title bar while a huge document is still arriving', async () => {
    const { session } = app;
    await clickLinks(session, ['huge']);
    await waitForTitle(session, 'huge.md', 60000);
    const close = await screenPoint(session, '#tb-close');
    await sleep(200);
    await clickAt(env.display, close);
    await waitFor(() => app.child.exitCode !== null, { timeout: 15000, what: 'the program to end' });
    assert.equal(app.child.exitCode, 0);
  });
});
