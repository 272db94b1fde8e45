// The Markdown road end to end on real files: rendering, references, links, entry points,
// shortcuts and scroll memory, through the real program and its page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, utimesSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { png } from './lib/png.mjs';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, appEnv, sleep, waitFor } from './lib/harness.mjs';
import { clickAt, dragPointer, xdo } from './lib/xdo.mjs';
import { nextFrames, pageState, screenPoint, waitForTitle } from './lib/page.mjs';

// A click inside the document area gives the web view the keyboard focus.
async function focusContent(display, session) {
  const rect = await session.windowRect();
  await clickAt(display, { x: rect.x + 500, y: rect.y + 300 });
}

// The title is set as a document is rendered; its position is applied in the frame after.
async function waitForRender(session, name) {
  await waitForTitle(session, name);
  await nextFrames(session);
}

// How far below the top of the scroll container an element's top edge is.
const offsetFromTop = (session, id) => session.execute((i) => {
  const top = document.getElementById('scroller').getBoundingClientRect().top;
  return document.getElementById(i).getBoundingClientRect().top - top;
}, id);

// The error screen's heading, colour and text, or null when it is not shown.
const errorScreen = (session) => session.execute(() => {
  const content = document.getElementById('content');
  const heading = content.querySelector('h2');
  const detail = content.querySelector('pre');
  if (content.children.length !== 2 || !heading || !detail) return null;
  return { heading: heading.textContent, colour: getComputedStyle(heading).color, text: detail.textContent };
});

// Makes the system opener hand .docx files to a script that writes down what it was given.
function recordingOpener(home, folder) {
  const record = join(folder, 'opened.txt');
  const script = join(folder, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const type = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
  mkdirSync(join(home.data, 'applications'), { recursive: true });
  writeFileSync(join(home.data, 'applications', 'record-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record\nExec=${script} %f\nMimeType=${type};\n`);
  writeFileSync(join(home.config, 'mimeapps.list'), `[Default Applications]\n${type}=record-open.desktop\n`);
  return () => (existsSync(record) ? readFileSync(record, 'utf8') : '');
}

// Drops real files on the window with the drag-source helper and xdotool.
async function dropFiles(display, home, session, paths) {
  const source = spawn(join(ROOT, 'build', 'tests', 'e2e', 'drag_source'), paths, {
    env: appEnv(display, home),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    const [sx, sy, sw, sh] = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('drag source did not start')), 10000);
      source.stdout.once('data', (d) => { clearTimeout(timer); resolve(String(d).trim().split(' ').map(Number)); });
    });
    const target = await screenPoint(session, '#scroller');
    await dragPointer(display, { x: sx + sw / 2, y: sy + sh / 2 }, { x: target.x + 200, y: target.y + 150 }, 20);
  } finally {
    await sleep(200);
    source.kill();
  }
}

// Records every key press after the page's own handler has seen it.
const recordKeys = (session) => session.execute(() => {
  window.__keys = [];
  window.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, prevented: e.defaultPrevented }));
});

const FILLER = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} of filler text that makes the page tall.`).join('\n\n');

describe('markdown view', () => {
  const env = testEnvironment('lumadoc-md');
  let app;
  let opened;

  before(async () => {
    opened = recordingOpener(env.home, env.files);
    mkdirSync(join(env.files, 'img'));
    writeFileSync(join(env.files, 'img', 'a b.png'), png(7, 5));
    writeFileSync(join(env.files, 'report.docx'), 'PK\u0003\u0004 not really a document');
    writeFileSync(join(env.files, 'index.md'), [
      '<span id="intro"></span>',
      '# Intro',
      '',
      'First line',
      'second line',
      '',
      '# Setup',
      '',
      '## Setup',
      '',
      '## Titlebar',
      '',
      '## —',
      '',
      '![](img/a%20b.png?v=2)',
      '',
      '[점프](#%EC%84%A4%EC%B9%98-%EB%B0%A9%EB%B2%95) [other](other.md#part-2) [report](report.docx)',
      '',
      FILLER,
      '',
      '## 설치 방법',
      '',
      FILLER,
    ].join('\n'));
    writeFileSync(join(env.files, 'other.md'), [
      '# Other',
      '',
      '[missing](missing.md) [pdf](paper.pdf) [hwp](글.hwp)',
      '',
      FILLER,
      '',
      '## Part 2',
      '',
      FILLER,
    ].join('\n'));
    app = await env.launch({ args: [join(env.files, 'index.md')] });
    await waitForTitle(app.session, 'index.md');
  });

  it('shows the start-up document in the card with its title', async () => {
    const { scrollTop, ...state } = await pageState(app.session);
    assert.equal(scrollTop, 0);
    assert.deepEqual(state, {
      title: 'Lumadoc - index.md',
      barTitle: 'index.md',
      startHidden: true,
      contentHidden: false,
      contentClass: 'markdown-body',
      url: 'lumadoc://localhost/index.html',
    });
  });

  it('gives headings unique ids that avoid ids already in use', async () => {
    const headings = await app.session.execute(() =>
      [...document.querySelectorAll('#content h1, #content h2')].map((h) => [h.textContent, h.id]));
    assert.deepEqual(headings, [
      ['Intro', 'intro-1'], // the inline span keeps "intro"
      ['Setup', 'setup'],
      ['Setup', 'setup-1'],
      ['Titlebar', 'titlebar-1'], // the page's own title bar keeps "titlebar"
      ['—', ''],
      ['설치 방법', '설치-방법'],
    ]);
    assert.equal(await app.session.execute(() => document.querySelectorAll('#titlebar').length), 1);
  });

  it('shows a single line break as a line break', async () => {
    const html = await app.session.execute(() =>
      [...document.querySelectorAll('#content p')].find((p) => p.textContent.startsWith('First')).innerHTML);
    assert.match(html, /^First line<br>\s*second line$/);
  });

  it('loads a relative image with an escape and a query from the document folder', async () => {
    const image = await waitFor(() => app.session.execute(() => {
      const img = document.querySelector('#content img');
      return img.complete && { width: img.naturalWidth, height: img.naturalHeight, src: img.getAttribute('src') };
    }), { what: 'the image' });
    assert.deepEqual(image, {
      width: 7,
      height: 5,
      src: `asset://localhost/${encodeURIComponent(join(env.files, 'img', 'a b.png'))}`,
    });
  });

  it('scrolls smoothly to a Korean heading from a percent-encoded anchor link', async () => {
    const { session } = app;
    await session.execute(() => { document.getElementById('scroller').scrollTop = 0; });
    await session.click(await session.findElement('#content a[href^="#"]'));
    await waitFor(async () => Math.abs(await offsetFromTop(session, '설치-방법')) <= 1,
      { what: 'the heading at the top' });
    // Handled by the page, not by a fragment navigation of the web view.
    assert.equal(await session.url(), 'lumadoc://localhost/index.html');
    // The landing is watched until the view has rested at the heading for a moment; the next
    // test moves the view by script, which that watch would take back.
    await sleep(500);
  });

  it('hands an office document to the system and keeps the view', async () => {
    const { session } = app;
    await session.execute(() => { document.getElementById('scroller').scrollTop = 0; });
    const before = await pageState(session);
    await session.click(await session.findElement('#content a[href="report.docx"]'));
    const record = await waitFor(() => opened(), { what: 'the system opener to start the application' });
    assert.equal(record, `${join(env.files, 'report.docx')}\n`);
    assert.deepEqual(await pageState(session), before);
  });

  it('opens a linked document and scrolls to the heading of its fragment', async () => {
    const { session } = app;
    await session.click(await session.findElement('#content a[href="other.md#part-2"]'));
    await waitForTitle(session, 'other.md');
    await waitFor(async () => Math.abs(await offsetFromTop(session, 'part-2')) <= 1, { what: 'part-2 at the top' });
    assert.ok((await pageState(session)).scrollTop > 1000);
  });

  it('shows the error screen for a failed open, keeps the title, and then ignores reload', async () => {
    const { session } = app;
    await session.execute(() => { document.getElementById('scroller').scrollTop = 0; });
    await session.click(await session.findElement('#content a[href="missing.md"]'));
    const shown = await waitFor(() => errorScreen(session), { what: 'the error screen' });
    assert.deepEqual(shown, {
      heading: '파일을 열 수 없습니다',
      colour: 'rgb(198, 40, 40)',
      text: `${join(env.files, 'missing.md')}: No such file or directory (os error 2)`,
    });
    const state = await pageState(session);
    assert.equal(state.title, 'Lumadoc - other.md');
    assert.equal(state.barTitle, 'other.md');
    assert.equal(state.contentClass, 'markdown-body');

    // No document on screen: F5 is swallowed and nothing is opened again.
    await session.execute(() => { window.__stillHere = true; });
    await recordKeys(session);
    await clickAt(env.display, await screenPoint(session, '#content pre'));
    await xdo(env.display, 'key', 'F5');
    await xdo(env.display, 'key', 'F6');
    const keys = await waitFor(async () => {
      const k = await session.execute(() => window.__keys);
      return k.some((e) => e.key === 'F6') && k;
    }, { what: 'the key presses' });
    assert.deepEqual(keys.map((k) => [k.key, k.prevented]), [['F5', true], ['F6', false]]);
    assert.equal(await session.execute(() => window.__stillHere), true);
    assert.deepEqual(await errorScreen(session), shown);
  });
});

describe('entry points and shortcuts on the start screen', () => {
  const env = testEnvironment('lumadoc-entry');
  let app;

  before(async () => {
    app = await env.launch();
  });

  it('swallows the reload keys with no document, lets other keys through and stays loaded', async () => {
    const { session } = app;
    await session.execute(() => { window.__stillHere = true; });
    await recordKeys(session);
    await clickAt(env.display, await screenPoint(session, '.hint'));
    for (const key of ['F5', 'shift+F5', 'ctrl+r', 'ctrl+shift+r', 'ctrl+a', 'F6']) {
      await xdo(env.display, 'key', key);
    }
    const keys = await waitFor(async () => {
      const k = await session.execute(() => window.__keys.filter((e) => !['Control', 'Shift'].includes(e.key)));
      return k.some((e) => e.key === 'F6') && k;
    }, { what: 'the key presses' });
    assert.deepEqual(keys.map((k) => [k.key, k.prevented]), [
      ['F5', true], ['F5', true], ['r', true], ['R', true], ['a', false], ['F6', false],
    ]);
    const state = await pageState(session);
    assert.equal(await session.execute(() => window.__stillHere), true);
    assert.deepEqual([state.title, state.startHidden, state.contentHidden], ['Lumadoc', false, true]);
  });

  it('opens only the first of three dropped files', async () => {
    const { session } = app;
    const paths = ['first.md', 'second.md', 'third.md'].map((name) => {
      const p = join(env.files, name);
      writeFileSync(p, `# ${name}\n\n[paper](paper.pdf)\n`);
      return p;
    });
    await dropFiles(env.display, env.home, session, paths);
    // Opening all three through the queue would end on the third.
    await waitForTitle(session, 'first.md');
    assert.equal(await session.execute(() => document.querySelector('#content h1').textContent), 'first.md');
  });

  it('routes a linked PDF to the PDF view, which says when the file is missing', async () => {
    const { session } = app;
    await session.click(await session.findElement('#content a[href="paper.pdf"]'));
    await waitForTitle(session, 'paper.pdf');
    const message = await waitFor(() => session.execute(() => {
      const box = document.querySelector('#content > iframe')?.contentDocument?.getElementById('message');
      return box && !box.hidden && box.textContent;
    }), { what: 'the viewer\'s message' });
    assert.equal(message, `PDF 문서를 열 수 없습니다파일이 없습니다: ${join(env.files, 'paper.pdf')}`);
    assert.equal((await pageState(session)).contentClass, 'markdown-body pdf-mode');
  });

  it('follows the window state on the maximise button, whoever changes it', async () => {
    const { session } = app;
    const button = () => session.execute(() => {
      const b = document.getElementById('tb-max');
      return { max: b.classList.contains('is-max'), label: b.getAttribute('aria-label'), tip: b.title };
    });
    assert.deepEqual(await button(), { max: false, label: '최대화', tip: '최대화' });
    await clickAt(env.display, await screenPoint(session, '#tb-max'));
    await waitFor(async () => (await button()).max, { what: 'the restore icon' });
    assert.deepEqual(await button(), { max: true, label: '이전 크기로 복원', tip: '이전 크기로 복원' });
    // Restored outside the page's button: only the resize tells the page.
    await session.executeAsync(() => window.__LUMADOC__.invoke('toggle_maximize_window'));
    await waitFor(async () => !(await button()).max, { what: 'the maximise icon' });
    assert.deepEqual(await button(), { max: false, label: '최대화', tip: '최대화' });
  });
});

describe('scroll memory', () => {
  const env = testEnvironment('lumadoc-scroll');
  let doc;
  const scrollFile = () => JSON.parse(readFileSync(join(env.home.appData, 'scroll.json'), 'utf8'));
  const currentOffset = (stored) => stored.positions[stored.order.at(-1)];

  before(async () => {
    doc = join(env.files, 'long.md');
    writeFileSync(doc, `# Long\n\n${FILLER}\n\n${FILLER}\n`);
  });

  const scrollTo = (session, y) => session.execute((v) => { document.getElementById('scroller').scrollTop = v; }, y);
  const waitForOffset = (session, y) => waitFor(
    async () => (await pageState(session)).scrollTop === y, { what: `offset ${y}` });
  const closed = async (app) => {
    const ended = await Promise.race([app.exited(), sleep(10000).then(() => null)]);
    await app.stop();
    assert.deepEqual(ended, { code: 0, signal: null });
  };

  it('restores the reading position after a restart and keeps it through a reload of a changed file', async () => {
    let app = await env.launch({ args: [doc] });
    await waitForRender(app.session, 'long.md');
    await scrollTo(app.session, 1500);
    await focusContent(env.display, app.session);
    await xdo(env.display, 'key', 'ctrl+w');
    await closed(app);
    assert.equal(currentOffset(scrollFile()), 1500);

    app = await env.launch({ args: [doc] });
    try {
      const { session } = app;
      await waitForTitle(session, 'long.md');
      await waitForOffset(session, 1500);

      // Changed on disk: the host keys it anew and has no offset for it; the screen's stays.
      await scrollTo(session, 2100);
      writeFileSync(doc, `# Long, edited\n\n${FILLER}\n\n${FILLER}\n`);
      const later = new Date(Date.now() + 60000);
      utimesSync(doc, later, later);
      await focusContent(env.display, session);
      await xdo(env.display, 'key', 'ctrl+r');
      await waitFor(() => session.execute(() => document.querySelector('#content h1').textContent === 'Long, edited'),
        { what: 'the new text' });
      await nextFrames(session);
      assert.equal((await pageState(session)).scrollTop, 2100);
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');

      // Closing at once after a scroll: the offset the throttle holds back still arrives first.
      await scrollTo(session, 2600);
      await sleep(300);
      // The window may close before the driver has its answer; the file on disk is the check.
      await session.execute(() => {
        document.getElementById('scroller').scrollTop = 3100;
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', ctrlKey: true, cancelable: true }));
      }).catch(() => {});
      await closed(app);
      app = null;
      const stored = scrollFile();
      assert.equal(stored.order.length, 2);
      assert.deepEqual(stored.order.map((key) => stored.positions[key]), [2100, 3100]);
    } finally {
      await app?.stop();
    }
  });
});
