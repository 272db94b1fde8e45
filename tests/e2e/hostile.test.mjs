// Whatever a document contains, the viewer page stays in the window with its title bar on top:
// links with other schemes go to the system, forms never submit, document styles stay inside the
// content, and huge files are served without taking the program down.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readFileSync, ftruncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { before, after, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep, waitFor } from './lib/harness.mjs';
import { invoke, nextFrames, screenPoint, waitForTitle } from './lib/page.mjs';
import { clickAt, xdo } from './lib/xdo.mjs';

const VIEWER = 'lumadoc://localhost/index.html';
const run = promisify(execFile);

// Makes the system opener hand the given URL schemes to a script that writes down what it got.
function recordingSchemeHandler(home, folder, schemes) {
  const record = join(folder, 'opened-urls.txt');
  const script = join(folder, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const types = schemes.map((s) => `x-scheme-handler/${s}`);
  mkdirSync(join(home.data, 'applications'), { recursive: true });
  writeFileSync(join(home.data, 'applications', 'record-url.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record URL\nExec=${script} %u\nMimeType=${types.join(';')};\n`);
  writeFileSync(join(home.config, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=record-url.desktop`).join('\n')}\n`);
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

// What the page looks like from the outside: still ours, not reloaded, title bar shown and on top.
const viewerIntact = (session) => session.execute(() => {
  const bar = document.getElementById('titlebar');
  const rect = bar.getBoundingClientRect();
  const points = [[20, 20], [rect.width / 2, 20], [rect.width - 23, 20], [rect.width - 69, 20], [rect.width - 5, 5]];
  const covers = points
    .map(([x, y]) => document.elementFromPoint(x, y))
    .filter((node) => !node || !bar.contains(node))
    .map((node) => (node ? `${node.tagName} ${node.textContent.slice(0, 20)}` : 'nothing'));
  return {
    url: location.href,
    bridge: typeof window.__LUMADOC__?.invoke === 'function',
    marker: window.__marker === true,
    titlebarShown: getComputedStyle(bar).display !== 'none' && rect.height === 40 && rect.top === 0,
    background: getComputedStyle(document.body).backgroundColor,
    covers,
  };
});

const INTACT = {
  url: VIEWER, bridge: true, marker: true, titlebarShown: true, background: 'rgb(240, 242, 245)', covers: [],
};

// The window's frame as the window manager reports it: all zeros while it has no decoration.
async function frameExtents(display, pid) {
  const { stdout } = await run('xdotool', ['search', '--pid', String(pid)], { env: { ...process.env, DISPLAY: display } });
  for (const id of stdout.split('\n').filter(Boolean)) {
    const { stdout: prop } = await run('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], { env: { ...process.env, DISPLAY: display } });
    const match = /=\s*([\d, ]+)/.exec(prop);
    if (match) return match[1].split(',').map((n) => Number(n.trim()));
  }
  return null;
}

describe('hostile documents', () => {
  const env = testEnvironment('lumadoc-hostile');
  let opened;
  let server;
  let serverPort;

  before(async () => {
    opened = recordingSchemeHandler(env.home, env.files, ['mailto', 'tel', 'ftp', 'sms']);
    server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>Local page</title><p id="local">A local web page</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    serverPort = server.address().port;
  });

  after(() => new Promise((resolve) => server.close(resolve)));

  it('keeps the viewer on screen whatever link, form or style a document holds', async () => {
    // The covers come first and the links far below them, so that a click can only reach a link.
    writeFileSync(join(env.files, 'hostile.md'), [
      '<style>#titlebar{display:none} body{background:red}</style>',
      '',
      '# Hostile',
      '',
      '<div style="position:fixed;top:0;left:0;right:0;height:40px;z-index:99999;background:blue">fixed cover</div>',
      '<div style="position:absolute;top:-200px;left:0;width:100%;height:400px;z-index:2147483647;background:orange">absolute cover</div>',
      '<div style="position:relative;margin-top:-500px;height:520px;z-index:2147483647;background:green">negative margin</div>',
      '<div style="position:sticky;top:-40px;height:80px;z-index:2147483647;background:purple">sticky</div>',
      '<div style="transform:translateY(-300px);position:relative;z-index:99999;height:100px;background:teal">moved</div>',
      '',
      ...Array.from({ length: 60 }, (_, i) => `Filler paragraph ${i}.\n`),
      '[mail](mailto:someone@example.org?subject=Hi) [phone](tel:+82-2-123-4567) [ftp](ftp://example.org/pub/a.txt)',
      '[sms](sms:+821012345678) [relative-scheme](//evil.invalid/x) [query](?x=1)',
      '<a href="lumadoc://localhost/index.html">reload</a> <a href="asset://localhost/%2Fetc%2Fhosts">asset</a>',
      '',
      '<form action="index.html" method="get"><input name="q" value="x"><button id="submit-button" type="submit">Go</button></form>',
      '',
      ...Array.from({ length: 40 }, (_, i) => `More filler ${i}.\n`),
    ].join('\n'));
    const app = await env.launch({ args: [join(env.files, 'hostile.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'hostile.md');
      await nextFrames(session);
      await session.execute(() => { window.__marker = true; });
      assert.deepEqual(await viewerIntact(session), INTACT);
      assert.equal(await session.execute(() => document.querySelectorAll('#content style, #content form').length), 0);

      // [what is clicked, what the system is handed (null: nothing)]
      const cases = [
        ['a[href^="mailto:"]', 'mailto:someone@example.org?subject=Hi'],
        ['a[href^="tel:"]', 'tel:+82-2-123-4567'],
        ['a[href^="ftp:"]', 'ftp://example.org/pub/a.txt'],
        ['a[href^="sms:"]', 'sms:+821012345678'],
        ['a[href="//evil.invalid/x"]', null],
        ['#submit-button', null],
        ...(await session.execute(() => [...document.querySelectorAll('#content a')]
          .filter((a) => ['reload', 'asset', 'query'].includes(a.textContent))
          .map((a) => a.textContent))).map((text) => [`text:${text}`, null]),
      ];
      for (const [selector, handed] of cases) {
        const before = opened().length;
        await session.execute((sel) => {
          document.getElementById('scroller').scrollTop = 0;
          const target = sel.startsWith('text:')
            ? [...document.querySelectorAll('#content a')].find((a) => a.textContent === sel.slice(5))
            : document.querySelector(`#content ${sel}`);
          target.scrollIntoView({ block: 'center' });
        }, selector);
        const id = selector.startsWith('text:')
          ? await session.execute((text) => {
            const a = [...document.querySelectorAll('#content a')].find((x) => x.textContent === text);
            a.id = `case-${text}`;
            return `#case-${text}`;
          }, selector.slice(5))
          : `#content ${selector}`;
        const point = await screenPoint(session, id);
        await clickAt(env.display, point);
        if (handed) {
          await waitFor(() => opened().length > before, { timeout: 5000, what: `${handed} handed to the system` });
          assert.equal(opened().at(-1), handed, selector);
        } else {
          await sleep(700);
          assert.equal(opened().length, before, `${selector} handed nothing to the system`);
        }
        assert.deepEqual(await viewerIntact(session), INTACT, selector);
        assert.equal(await session.title(), 'Lumadoc - hostile.md', selector);
      }

      // The close button's place still closes the window.
      await clickAt(env.display, await screenPoint(session, '#tb-close'));
      const exit = await Promise.race([app.exited(), sleep(10000).then(() => null)]);
      assert.deepEqual(exit, { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  it('frames the window while a local web page shows and goes back to the viewer with Alt+Left', async () => {
    writeFileSync(join(env.files, 'local.md'), `# Local\n\n[local page](http://127.0.0.1:${serverPort}/page.html)\n`);
    const app = await env.launch({ args: [join(env.files, 'local.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'local.md');
      assert.deepEqual(await frameExtents(env.display, app.child.pid), [0, 0, 0, 0]);
      await session.click(await session.findElement('#content a'));
      await waitFor(async () => (await session.url()) === `http://127.0.0.1:${serverPort}/page.html`,
        { what: 'the local page' });
      const framed = await waitFor(async () => {
        const extents = await frameExtents(env.display, app.child.pid);
        return extents && extents.some((n) => n > 0) && extents;
      }, { what: 'the system frame' });
      assert.ok(framed[2] > 0, `a title bar of the system: ${framed}`);
      // The viewer's services exist only in the viewer's own pages.
      assert.deepEqual(await session.execute(() => [typeof window.__LUMADOC__, typeof window.__LUMADOC_EVENT__]),
        ['undefined', 'undefined']);

      const rect = await session.windowRect();
      await clickAt(env.display, { x: rect.x + 200, y: rect.y + 200 });
      await xdo(env.display, 'key', 'alt+Left');
      await waitFor(async () => (await session.url()) === VIEWER, { what: 'the viewer again' });
      await waitFor(async () => (await session.execute(() => typeof window.__LUMADOC__?.invoke)) === 'function',
        { what: 'the bridge' });
      await waitFor(async () => (await frameExtents(env.display, app.child.pid))?.every((n) => n === 0),
        { what: 'the frame to go' });
      // Alt+Left on the viewer itself goes nowhere.
      await waitForTitle(session, 'local.md');
      await xdo(env.display, 'key', 'alt+Left');
      await sleep(500);
      assert.equal(await session.url(), VIEWER);
    } finally {
      await app.stop();
    }
  });

  it('refuses messages nested far too deep, malformed local-file URLs and oversized Markdown with a reason, and goes on answering', async () => {
    writeFileSync(join(env.files, 'deep.md'), '# Deep\n');
    const app = await env.launch({ args: [join(env.files, 'deep.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'deep.md');
      // Posted as text: the page's own JSON.stringify gives up long before such a depth.
      const answers = await session.executeAsync(async () => {
        const deep = (open, close, n) => open.repeat(n) + '1' + close.repeat(n);
        const handlers = window.webkit.messageHandlers;
        const results = [];
        for (const args of [deep('[', ']', 50000), deep('{"a":', '}', 100000)]) {
          handlers.shell.postMessage(`{"cmd":"start_drag","x":${args}}`);
          results.push(JSON.parse(await handlers.ipc.postMessage(`{"cmd":"save_scroll","args":${args}}`)));
        }
        return results;
      });
      assert.deepEqual(answers, { ok: [{ err: 'malformed command request' }, { err: 'malformed command request' }] });
      // A malformed escape is named as such, not taken for a URL without a file.
      const refusals = await session.executeAsync(async () => Promise.all(
        ['asset://localhost/%zz.md', 'asset://localhost/a%2'].map(async (url) => {
          const res = await fetch(url);
          return [res.status, await res.text()];
        })));
      assert.deepEqual(refusals, { ok: [
        [403, 'malformed percent-escape "%zz" at byte 0'],
        [403, 'malformed percent-escape "%2" at byte 1'],
      ] });
      // A Markdown file far larger than any document is refused by its size, through the same
      // worker that reads the others.
      const huge = join(env.files, 'huge.md');
      const fd = openSync(huge, 'w');
      ftruncateSync(fd, 300 * 1024 * 1024);
      closeSync(fd);
      assert.deepEqual(await invoke(session, 'read_markdown', { path: huge }), {
        err: `${huge}: 파일이 너무 큽니다: 300 MB (최대 256 MB) — file too large: 300 MB (limit 256 MB)`,
      });
      assert.deepEqual(await invoke(session, 'is_window_maximized'), { ok: false });
      assert.equal(app.child.exitCode, null);
    } finally {
      await app.stop();
    }
  });

  it('serves a range of a file far larger than memory in pieces', async (t) => {
    const huge = join(env.files, 'huge.pdf');
    const fd = openSync(huge, 'w');
    try {
      ftruncateSync(fd, 64 * 1024 ** 3);
    } catch {
      t.skip('this file system refuses sparse files');
      return;
    } finally {
      closeSync(fd);
    }
    writeFileSync(join(env.files, 'range.md'), '# Range\n');
    const app = await env.launch({ args: [join(env.files, 'range.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'range.md');
      assert.deepEqual(await invoke(session, 'allow_asset_dir', { path: huge }), { ok: null });
      const answer = await session.executeAsync(async (path) => {
        const res = await fetch(window.__LUMADOC__.convertFileSrc(path), { headers: { Range: 'bytes=0-' } });
        const reader = res.body.getReader();
        const first = await reader.read();
        await reader.cancel();
        return { status: res.status, range: res.headers.get('Content-Range'), firstBytes: first.value.length };
      }, huge);
      assert.equal(answer.ok.status, 206);
      assert.equal(answer.ok.range, `bytes 0-${64 * 1024 ** 3 - 1}/${64 * 1024 ** 3}`);
      assert.ok(answer.ok.firstBytes > 0);
      assert.equal(app.child.exitCode, null);
      assert.deepEqual(await invoke(session, 'is_window_maximized'), { ok: false });
    } finally {
      await app.stop();
    }
  });
});
