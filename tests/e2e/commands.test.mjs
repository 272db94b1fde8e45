// Host commands through the page's bridge, on real files and the real state files.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep, waitFor } from './lib/harness.mjs';
import { xdo } from './lib/xdo.mjs';
import { invoke } from './lib/page.mjs';

const LONG_DOC = `# Long\n\n${'A line of text that makes the document long enough to track.\n'.repeat(40)}`;

describe('host commands', () => {
  const env = testEnvironment('lumadoc-cmd');

  it('refuses bad calls with the bridge messages and accepts good ones', async () => {
    const app = await env.launch();
    try {
      const { session } = app;
      const cases = [
        ['read_markdown', {}, { err: 'invalid args `path` for command `read_markdown`: command read_markdown missing required key path' }],
        ['save_scroll', { y: 4294967295 }, { ok: null }],
        ['save_scroll', { y: 10, x: 3 }, { ok: null }],
        ['no_such_command', {}, { err: 'command no_such_command not found' }],
        ['Read_Markdown', { path: 'a.md' }, { err: 'command Read_Markdown not found' }],
        ['startup_file', {}, { ok: null }],
      ];
      for (const [command, args, expected] of cases) {
        assert.deepEqual(await invoke(session, command, args), expected, `${command} ${JSON.stringify(args)}`);
      }
      for (const y of [1.5, -1, 4294967296, '10', null]) {
        const reply = await invoke(session, 'save_scroll', { y });
        assert.match(reply.err, /^invalid args `y` for command `save_scroll`: /, `y = ${y}`);
      }
      const numeric = await invoke(session, 'read_markdown', { path: 5 });
      assert.match(numeric.err, /^invalid args `path` for command `read_markdown`: /);
      const missing = await invoke(session, 'read_markdown', { path: join(env.files, 'missing.md') });
      assert.equal(missing.err, `${join(env.files, 'missing.md')}: No such file or directory (os error 2)`);
    } finally {
      await app.stop();
    }
  });

  it('reads a code page 949 document and logs how it was read', async () => {
    const path = join(env.files, 'korean.md');
    // "# 한글 문서" in code page 949
    writeFileSync(path, Buffer.from([0x23, 0x20, 0xc7, 0xd1, 0xb1, 0xdb, 0x20, 0xb9, 0xae, 0xbc, 0xad]));
    const app = await env.launch();
    try {
      const reply = await invoke(app.session, 'read_markdown', { path });
      assert.deepEqual(reply, { ok: { content: '# 한글 문서', dir: env.files, name: 'korean.md', scroll: 0 } });
      // Key order as the page sees it (WebDriver's own serialisation does not keep it).
      const keys = await app.session.executeAsync((p) =>
        window.__LUMADOC__.invoke('read_markdown', { path: p }).then((doc) => Object.keys(doc).join(',')), path);
      assert.deepEqual(keys, { ok: 'content,dir,name,scroll' });
      await waitFor(() => app.output.stdout.includes(`${path}: CP949 로 읽음`), { timeout: 3000, what: 'the log record' });
    } finally {
      await app.stop();
    }
  });

  it('hands short and long documents over exactly as written', async () => {
    // Everything a reply's text must carry through: Korean, quotes and backslashes, control
    // characters (NUL, DEL, CR LF), a byte-order mark inside the text, and characters outside the
    // basic plane, which are pairs in the page's strings.
    const piece = '## 한글 제목 "따옴표" \\ 역슬래시 \\" \\\\n\r\n\u0000\u0001\t\u001f\u007f 𝄞 😀 𠀀 \uFEFF끝\n\n';
    // A long answer comes in pieces the page asks for under a name, a short one in the reply.
    const cases = [
      ['short', piece.repeat(3), false],
      ['long', piece.repeat(Math.ceil((8 << 20) / Buffer.byteLength(piece))), true],
    ];
    const post = (session, message) => session.executeAsync((m) => window.webkit.messageHandlers.ipc
      .postMessage(JSON.stringify(m)), message);
    const app = await env.launch();
    try {
      for (const [label, text, inPieces] of cases) {
        const name = `exact-${label} "이름" \\.md`;
        const path = join(env.files, name);
        writeFileSync(path, text);
        const reply = await invoke(app.session, 'read_markdown', { path });
        assert.ok(reply.ok, `${label}: ${reply.err}`);
        assert.equal(reply.ok.content.length, text.length, label);
        assert.ok(reply.ok.content === text, `${label}: the text differs`);
        assert.deepEqual({ ...reply.ok, content: null }, { content: null, dir: env.files, name, scroll: 0 }, label);

        // What the host replies to the message itself: the whole answer, or the answer without
        // the text and how to get the text's pieces.
        const raw = JSON.parse((await post(app.session, { cmd: 'read_markdown', args: { path } })).ok);
        assert.deepEqual(Object.keys(raw), inPieces ? ['pieces', 'name', 'answer'] : ['ok'], label);
        if (inPieces) {
          assert.deepEqual(raw.answer, { ok: { dir: env.files, name, scroll: 0 } }, label);
          const ask = (answer, index) => post(app.session, { cmd: 'reply_piece', args: { name: answer, index } });
          const other = raw.name.replace(/.$/, (d) => (d === '0' ? '1' : '0'));
          assert.deepEqual(await ask(other, 0), { err: 'the answer is no longer available' }, label);
          assert.ok((await ask(raw.name, raw.pieces)).err, `${label}: a piece past the end`);
          let joined = '';
          for (let index = 0; index < raw.pieces; index++) joined += (await ask(raw.name, index)).ok;
          assert.ok(joined === text, `${label}: the pieces differ`);
          // Forgotten after its last piece.
          assert.ok((await ask(raw.name, 0)).err, label);
        }
      }
    } finally {
      await app.stop();
    }
  });

  it('gives the start-up document exactly as named, relative paths included', async () => {
    writeFileSync(join(env.files, 'notes.md'), '# notes');
    const app = await env.launch({ args: ['-x', 'missing.md', 'notes.md'], cwd: env.files });
    try {
      assert.deepEqual(await invoke(app.session, 'startup_file', {}), { ok: 'notes.md' });
      assert.deepEqual(await invoke(app.session, 'startup_file', {}), { ok: 'notes.md' });
      const reply = await invoke(app.session, 'read_markdown', { path: 'notes.md' });
      assert.deepEqual(reply.ok, { content: '# notes', dir: '', name: 'notes.md', scroll: 0 });
    } finally {
      await app.stop();
    }
  });

  it('writes the last offset on close and restores it after a restart', async () => {
    const path = join(env.files, 'long.md');
    writeFileSync(path, LONG_DOC);
    const scrollFile = join(env.home.appData, 'scroll.json');
    rmSync(scrollFile, { force: true });

    let app = await env.launch();
    let reply = await invoke(app.session, 'read_markdown', { path });
    assert.equal(reply.ok.scroll, 0);
    assert.deepEqual(await invoke(app.session, 'save_scroll', { y: 700 }), { ok: null });
    // Within a second of the first report: held back by the throttle until the close hook.
    assert.deepEqual(await invoke(app.session, 'save_scroll', { y: 1234 }), { ok: null });
    // The window may be gone before the reply travels back; the page never waits for it either.
    await app.session.execute(() => { setTimeout(() => window.__LUMADOC__.invoke('close_window'), 50); });
    const ended = await Promise.race([app.exited(), new Promise((r) => setTimeout(() => r(null), 10000))]);
    assert.deepEqual(ended, { code: 0, signal: null });
    await app.stop();

    const stored = JSON.parse(readFileSync(scrollFile, 'utf8'));
    assert.deepEqual(Object.keys(stored), ['order', 'positions']);
    assert.equal(stored.order.length, 1);
    assert.equal(stored.positions[stored.order[0]], 1234);

    app = await env.launch();
    try {
      reply = await invoke(app.session, 'read_markdown', { path });
      assert.equal(reply.ok.scroll, 1234);
      // A short document is not tracked: nothing is recorded for it.
      const short = join(env.files, 'short.md');
      writeFileSync(short, '# short\n');
      assert.equal((await invoke(app.session, 'read_markdown', { path: short })).ok.scroll, 0);
      await invoke(app.session, 'save_scroll', { y: 55 });
      assert.equal((await invoke(app.session, 'open_binary', { path: join(env.files, 'none.hwp') })).ok, 0);
    } finally {
      await app.stop();
    }
    assert.ok(existsSync(scrollFile));
    assert.equal(Object.keys(JSON.parse(readFileSync(scrollFile, 'utf8')).positions).length, 1);
  });

  it('toggles and reports the maximised state', async () => {
    const app = await env.launch();
    try {
      const { session } = app;
      assert.deepEqual(await invoke(session, 'is_window_maximized', {}), { ok: false });
      assert.deepEqual(await invoke(session, 'toggle_maximize_window', {}), { ok: true });
      await waitFor(async () => (await invoke(session, 'is_window_maximized', {})).ok === true,
        { timeout: 5000, what: 'maximised' });
      assert.deepEqual(await invoke(session, 'toggle_maximize_window', {}), { ok: false });
      await waitFor(async () => (await invoke(session, 'is_window_maximized', {})).ok === false,
        { timeout: 5000, what: 'restored' });
    } finally {
      await app.stop();
    }
  });
});

describe('document picker', () => {
  const env = testEnvironment('lumadoc-pick');

  // The dialog is a second window of the program; wait until it is on screen.
  const dialogWindows = async (pid) => {
    try {
      const { stdout } = await xdo(env.display, 'search', '--onlyvisible', '--pid', pid, '--name', '.*');
      return stdout.trim().split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };

  it('answers other commands while open, null on cancel, and the chosen path', async () => {
    const chosen = join(env.files, 'folder', 'picked.md');
    mkdirSync(join(env.files, 'folder'));
    writeFileSync(chosen, '# picked\n');
    const app = await env.launch();
    try {
      const { session } = app;
      await session.execute(() => {
        window.__picks = [];
        window.__LUMADOC__.invoke('pick_document').then((p) => window.__picks.push(p));
      });
      await waitFor(async () => (await dialogWindows(app.child.pid)).length >= 2, { what: 'the open dialog' });
      assert.deepEqual(await invoke(session, 'is_window_maximized'), { ok: false });
      assert.deepEqual(await invoke(session, 'startup_file'), { ok: null });
      await xdo(env.display, 'key', '--clearmodifiers', 'Escape');
      await waitFor(() => session.execute(() => window.__picks.length === 1), { what: 'the cancelled answer' });
      assert.deepEqual(await session.execute(() => window.__picks), [null]);

      // Through the page's own button: the chosen file opens.
      await session.execute(() => document.getElementById('btn-open').click());
      await waitFor(async () => (await dialogWindows(app.child.pid)).length >= 2, { what: 'the open dialog' });
      await xdo(env.display, 'key', '--clearmodifiers', 'ctrl+l');
      await sleep(300);
      await xdo(env.display, 'type', '--delay', '5', chosen);
      await sleep(300);
      await xdo(env.display, 'key', '--clearmodifiers', 'Return');
      await waitFor(async () => (await session.title()) === 'Lumadoc - picked.md', { timeout: 10000, what: 'the picked document' });
    } finally {
      await app.stop();
    }
  });
});
