// Web addresses followed in a document go to the system browser; the web view stays on the page.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, makeHome, sleep, startDisplay, waitFor } from './lib/harness.mjs';
import { waitForTitle } from './lib/page.mjs';

describe('navigation policy', () => {
  let display;
  let home;
  let files;

  before(async () => {
    display = await startDisplay();
    home = makeHome();
    files = mkdtempSync(join(tmpdir(), 'lumadoc-nav-'));
  });

  after(async () => {
    await display?.stop();
    home?.remove();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  it('hands a remote https link to the system browser without navigating the web view', async () => {
    writeFileSync(join(files, 'links.md'), '[remote](https://example.org/guide?x=1#part-2)\n');
    const app = await launch(display.display, home, { args: [join(files, 'links.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'links.md');
      await session.execute(() => document.querySelector('#content a').click());
      await waitFor(() => app.output.stdout.includes('opening https://example.org/guide?x=1#part-2 in the system browser'),
        { timeout: 5000, what: 'the hand-off to the browser' });
      await sleep(300);
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');
      assert.equal(await session.title(), 'Lumadoc - links.md');
    } finally {
      await app.stop();
    }
  });
});
