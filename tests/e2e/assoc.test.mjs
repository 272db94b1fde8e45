// Which application opens each served type, the system's chooser, and the panel that shows both,
// against desktop entries and defaults of the test's own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { ROOT, sleep, waitFor } from './lib/harness.mjs';
import { invoke } from './lib/page.mjs';
import { xdo } from './lib/xdo.mjs';

const BUILT = join(ROOT, 'build', 'lumadoc');

// A data folder with the system's MIME database and schemas but no applications of the system's,
// so only the test's desktop entries count.
function isolatedDataDirs(home) {
  const share = join(home.home, 'share');
  mkdirSync(share, { recursive: true });
  for (const name of ['mime', 'glib-2.0', 'icons', 'themes']) symlinkSync(`/usr/share/${name}`, join(share, name));
  return share;
}

function desktopEntries(home) {
  const apps = join(home.data, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home.home, 'bin'), { recursive: true });
  mkdirSync(join(home.home, 'copy'), { recursive: true });
  symlinkSync(BUILT, join(home.home, 'bin', 'lumadoc-link'));
  writeFileSync(join(home.home, 'copy', 'lumadoc'), '#!/bin/sh\n');
  chmodSync(join(home.home, 'copy', 'lumadoc'), 0o755);
  const entry = (name, exec, types) =>
    `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec} %f\nMimeType=${types.join(';')};\n`;
  const files = {
    'ours-link.desktop': entry('Lumadoc', join(home.home, 'bin', 'lumadoc-link'), ['application/x-hwp', 'application/pdf']),
    'copy.desktop': entry('Lumadoc', join(home.home, 'copy', 'lumadoc'), ['application/hwp+zip']),
    'noname.desktop': entry('', '/bin/cat', ['application/pdf']),
    // Nothing declares Markdown: it has no application until a default names one.
    'other-way.desktop': entry('Lumadoc Dev', join(ROOT, 'build', '..', 'build', 'lumadoc'), []),
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(apps, name), text);
  // The desktop's own index of which entries open which types.
  execFileSync('update-desktop-database', [apps]);
}

const DEFAULTS = [
  '[Default Applications]',
  'application/pdf=noname.desktop',
  'application/x-hwp=ours-link.desktop',
  'application/hwp+zip=copy.desktop',
  '',
].join('\n');

const panelState = (session) => session.execute(() => ({
  open: !document.getElementById('assoc-panel').hidden,
  expanded: document.getElementById('tb-settings').getAttribute('aria-expanded'),
  error: document.getElementById('assoc-error').hidden ? null : document.getElementById('assoc-error').textContent,
  rows: [...document.querySelectorAll('#assoc-list .assoc-row')].map((row) => ({
    ours: row.classList.contains('is-ours'),
    ext: row.querySelector('.assoc-ext').textContent,
    app: row.querySelector('.assoc-app').firstChild?.textContent ?? '',
    title: row.querySelector('.assoc-app').title,
    sub: row.querySelector('.assoc-sub')?.textContent ?? null,
    button: row.querySelector('.assoc-btn').textContent,
    disabled: row.querySelector('.assoc-btn').disabled,
  })),
}));

const click = (session, selector) => session.execute((sel) => document.querySelector(sel).click(), selector);
const rowButton = (ext) => `#assoc-list .assoc-row:nth-child(${['.md', '.markdown', '.pdf', '.hwp', '.hwpx'].indexOf(ext) + 1}) .assoc-btn`;

async function chooserWindow(display) {
  return waitFor(async () => {
    const out = await xdo(display, 'search', '--onlyvisible', '--name', '^Select Application$').catch(() => ({ stdout: '' }));
    return out.stdout.trim().split('\n').filter(Boolean)[0];
  }, { timeout: 10000, what: 'the chooser' });
}

async function keys(display, window, ...names) {
  await xdo(display, 'windowactivate', '--sync', window).catch(() => {});
  for (const name of names) {
    await xdo(display, 'key', name);
    await sleep(120);
  }
}

describe('file associations', () => {
  const env = testEnvironment('lumadoc-assoc');
  let app;
  let dataDirs;

  before(async () => {
    dataDirs = isolatedDataDirs(env.home);
    desktopEntries(env.home);
    writeFileSync(join(env.home.config, 'mimeapps.list'), DEFAULTS);
    app = await env.launch({ env: { XDG_DATA_DIRS: dataDirs } });
  });

  it('reports every served type with its application and tells ours from others', async () => {
    const link = join(env.home.home, 'bin', 'lumadoc-link');
    const copy = join(env.home.home, 'copy', 'lumadoc');
    const rows = (await invoke(app.session, 'assoc_status')).ok;
    assert.deepEqual(rows, [
      { ext: '.md', app: null, exe: null, is_ours: false },
      { ext: '.markdown', app: null, exe: null, is_ours: false },
      { ext: '.pdf', app: 'cat', exe: '/bin/cat', is_ours: false },
      { ext: '.hwp', app: 'Lumadoc', exe: link, is_ours: true },
      { ext: '.hwpx', app: 'Lumadoc', exe: copy, is_ours: false },
    ]);
    // The members in their fixed order, as the page receives them.
    const keysInOrder = await app.session.executeAsync(async () =>
      (await window.__LUMADOC__.invoke('assoc_status')).map((row) => Object.keys(row).join(',')));
    assert.deepEqual(new Set(keysInOrder.ok), new Set(['ext,app,exe,is_ours']));
  });

  it('shows the rows in the panel, asked afresh at every opening', async () => {
    const { session } = app;
    await click(session, '#tb-settings');
    await waitFor(async () => (await panelState(session)).rows.length === 5, { what: 'the rows' });
    let state = await panelState(session);
    assert.equal(state.expanded, 'true');
    assert.deepEqual(state.rows.map(({ ext, ours, app: name, sub, button }) => ({ ext, ours, name, sub, button })), [
      { ext: '.md', ours: false, name: '연결된 앱 없음', sub: null, button: '이 앱으로' },
      { ext: '.markdown', ours: false, name: '연결된 앱 없음', sub: null, button: '이 앱으로' },
      { ext: '.pdf', ours: false, name: 'cat', sub: null, button: '이 앱으로' },
      { ext: '.hwp', ours: true, name: 'Lumadoc', sub: null, button: '변경' },
      { ext: '.hwpx', ours: false, name: 'Lumadoc', sub: 'lumadoc', button: '이 앱으로' },
    ]);
    assert.deepEqual([state.rows[0].title, state.rows[2].title], ['', '/bin/cat']);
    const mark = await session.execute(() =>
      getComputedStyle(document.querySelector('#assoc-list .is-ours .assoc-app'), '::before').content);
    assert.equal(mark, '"✓ "');

    // Clicks inside keep it open; the settings button closes it; the system's defaults change
    // meanwhile and the next opening shows them.
    await click(session, '.assoc-note');
    await click(session, '#assoc-list .assoc-row .assoc-ext');
    assert.equal((await panelState(session)).open, true);
    await click(session, '#tb-settings');
    assert.deepEqual([(await panelState(session)).open, (await panelState(session)).expanded], [false, 'false']);
    writeFileSync(join(env.home.config, 'mimeapps.list'), `${DEFAULTS}text/markdown=other-way.desktop\n`);
    await waitFor(async () => (await invoke(session, 'assoc_status')).ok[0].app === 'Lumadoc Dev',
      { timeout: 5000, what: 'the changed defaults' });
    await click(session, '#tb-settings');
    state = await waitFor(async () => {
      const s = await panelState(session);
      return s.rows[0]?.app === 'Lumadoc Dev' && s;
    }, { what: 'the fresh list' });
    // Ours, reached through a path written another way.
    assert.deepEqual([state.rows[0].ours, state.rows[0].sub, state.rows[0].button, state.rows[0].title],
      [true, null, '변경', join(ROOT, 'build', '..', 'build', 'lumadoc')]);

    // Escape closes it; so does a click on the page outside it.
    await session.execute(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    assert.equal((await panelState(session)).open, false);
    await click(session, '#tb-settings');
    await click(session, '#scroller');
    assert.equal((await panelState(session)).open, false);
    writeFileSync(join(env.home.config, 'mimeapps.list'), DEFAULTS);
  });

  it('refuses extensions outside the five exactly as written, without a dialog', async () => {
    for (const ext of ['.MD', 'md', '', '.txt']) {
      assert.deepEqual(await invoke(app.session, 'assoc_choose', { ext }), { err: `지원하지 않는 확장자입니다: ${ext}` });
    }
  });

  it('opens the chooser for a row; cancelling or picking without the tick changes nothing', async () => {
    const { session } = app;
    await click(session, '#tb-settings');
    await waitFor(async () => (await panelState(session)).rows[2]?.app === 'cat', { what: 'the rows' });
    for (const finish of [['Escape'], ['Down', 'Return']]) {
      await click(session, rowButton('.pdf'));
      const chooser = await chooserWindow(env.display);
      // Its button waits for the chooser; the page keeps answering commands meanwhile.
      assert.equal((await panelState(session)).rows[2].disabled, true);
      assert.deepEqual(await invoke(session, 'is_window_maximized'), { ok: false });
      await keys(env.display, chooser, ...finish);
      const state = await waitFor(async () => {
        const s = await panelState(session);
        return s.rows.length === 5 && !s.rows[2].disabled && s;
      }, { timeout: 10000, what: 'the chooser to close' });
      assert.equal(state.rows[2].app, 'cat', finish.join(' '));
      assert.equal(state.error, null);
    }
    assert.equal((await invoke(session, 'assoc_status')).ok[2].is_ours, false);
  });

  it('makes the picked application the default when the box is ticked', async () => {
    const { session } = app;
    if (!(await panelState(session)).open) await click(session, '#tb-settings');
    await waitFor(async () => (await panelState(session)).rows.length === 5, { what: 'the rows' });
    await click(session, rowButton('.pdf'));
    const chooser = await chooserWindow(env.display);
    // The list, its "all applications" button, then the check button; back to the list, the
    // second application (ours, after the current default), confirm.
    await keys(env.display, chooser, 'Tab', 'Tab', 'space', 'shift+Tab', 'shift+Tab', 'Down', 'Return');
    const state = await waitFor(async () => {
      const s = await panelState(session);
      return s.rows[2]?.ours && s;
    }, { timeout: 10000, what: 'ours to become the default' });
    assert.deepEqual([state.rows[2].app, state.rows[2].button], ['Lumadoc', '변경']);
    assert.equal((await invoke(session, 'assoc_status')).ok[2].is_ours, true);
  });
});

describe('file associations when the choice cannot be recorded', () => {
  const env = testEnvironment('lumadoc-assoc-fail');
  let app;

  before(async () => {
    const dataDirs = isolatedDataDirs(env.home);
    desktopEntries(env.home);
    // The defaults come from a system folder; the user's own folder cannot be created.
    const system = join(env.home.home, 'xdg');
    mkdirSync(system);
    writeFileSync(join(system, 'mimeapps.list'), DEFAULTS);
    writeFileSync(join(env.home.home, 'not-a-folder'), '');
    app = await env.launch({
      env: { XDG_DATA_DIRS: dataDirs, XDG_CONFIG_DIRS: system, XDG_CONFIG_HOME: join(env.home.home, 'not-a-folder', 'config') },
    });
  });

  it('keeps the error line until a choice succeeds', async () => {
    const { session } = app;
    await click(session, '#tb-settings');
    await waitFor(async () => (await panelState(session)).rows[2]?.app === 'cat', { what: 'the rows' });
    await click(session, rowButton('.pdf'));
    await keys(env.display, await chooserWindow(env.display), 'Tab', 'Tab', 'space', 'shift+Tab', 'shift+Tab', 'Down', 'Return');
    const failed = await waitFor(async () => (await panelState(session)).error, { timeout: 10000, what: 'the error line' });
    assert.match(failed, /^연결 프로그램 대화상자를 열지 못했습니다: ./);
    assert.equal((await panelState(session)).rows[2].disabled, false);

    await click(session, '#tb-settings');
    await click(session, '#tb-settings');
    await waitFor(async () => (await panelState(session)).rows.length === 5, { what: 'the rows' });
    assert.equal((await panelState(session)).error, failed);

    await click(session, rowButton('.pdf'));
    await keys(env.display, await chooserWindow(env.display), 'Escape');
    await waitFor(async () => (await panelState(session)).error === null, { timeout: 10000, what: 'the error line to clear' });
  });
});
