// scripts/run without a display: Xvfb + openbox, the viewer with the given document, a screenshot
// in build/screenshot.png once the page has rendered, then everything it started is stopped.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, launch, makeHome, startDisplay, waitFor } from '../tests/e2e/lib/harness.mjs';

const args = process.argv.slice(2);
const display = await startDisplay();
const home = makeHome();
let app;
let status = 0;
try {
  app = await launch(display.display, home, { args, cwd: process.cwd() });
  const { session } = app;
  // A document is shown once the start screen is gone; give it a bounded time to get there.
  const startup = await session.executeAsync(() => window.__LUMADOC__.invoke('startup_file'));
  if (startup.ok) {
    await waitFor(() => session.execute(() => document.getElementById('empty-state').hidden),
      { timeout: 15000, what: 'the document to show' }).catch((error) => console.error(error.message));
  }
  await session.executeAsync(() => document.fonts.ready.then(() => new Promise((r) =>
    requestAnimationFrame(() => requestAnimationFrame(r)))));
  const png = Buffer.from(await session.screenshot(), 'base64');
  const file = join(ROOT, 'build', 'screenshot.png');
  writeFileSync(file, png);
  console.log(`Lumadoc ran under Xvfb ${display.display}; screenshot saved to ${file}`);
  console.log(`page title: ${await session.title()}`);
} catch (error) {
  console.error(`lumadoc: ${error.message}`);
  status = 1;
} finally {
  await app?.stop();
  await display.stop();
  home.remove();
}
process.exit(status);
