// The shared set-up of an end-to-end suite: its own X display, a temporary home with XDG folders,
// a folder for the suite's files, and every program it launched stopped at the end.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { launch, makeHome, startDisplay } from './harness.mjs';

// Registers the suite's hooks; the returned object is filled in before the first test runs.
export function testEnvironment(prefix) {
  let xserver = null;
  const apps = [];
  const env = {
    display: null, // the X display name, e.g. ":3"
    home: null,
    files: null,
    // Starts the program on this display with this home.
    async launch(options) {
      const app = await launch(env.display, env.home, options);
      apps.push(app);
      return app;
    },
  };
  before(async () => {
    xserver = await startDisplay();
    env.display = xserver.display;
    env.home = makeHome();
    env.files = mkdtempSync(join(tmpdir(), `${prefix}-`));
  });
  after(async () => {
    for (const app of apps) await app.stop();
    await xserver?.stop();
    env.home?.remove();
    if (env.files) rmSync(env.files, { recursive: true, force: true });
  });
  return env;
}
