// Web addresses followed in a document go to the system browser; the web view stays on the page.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { testEnvironment } from './lib/environment.mjs';
import { sleep, waitFor } from './lib/harness.mjs';
import { waitForTitle } from './lib/page.mjs';

describe('navigation policy', () => {
  const env = testEnvironment('lumadoc-nav');

  it('hands a remote https link to the system browser without navigating the web view', async () => {
    writeFileSync(join(env.files, 'links.md'), '[remote](https://example.org/guide?x=1#part-2)\n');
    const app = await env.launch({ args: [join(env.files, 'links.md')] });
    try {
      const { session } = app;
      await waitForTitle(session, 'links.md');
      await session.execute(() => document.querySelector('#content a').click());
      await waitFor(() => app.output.stdout.includes('opening https://example.org/guide?x=1#part-2 with the system'),
        { timeout: 5000, what: 'the hand-off to the browser' });
      await sleep(300);
      assert.equal(await session.url(), 'lumadoc://localhost/index.html');
      assert.equal(await session.title(), 'Lumadoc - links.md');
    } finally {
      await app.stop();
    }
  });
});
