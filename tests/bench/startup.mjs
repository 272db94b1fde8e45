// Start-up benchmark: process start until the page has loaded, median of several runs, next to
// WebKitGTK's MiniBrowser loading the same page from files. Prints figures; asserts nothing.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, BINARY, appEnv, makeHome, startDisplay } from '../e2e/lib/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Milliseconds from spawn until `marker` appears on standard output.
function timeUntil(command, args, env, marker) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${command}: no ${marker}`)); }, 30000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes(marker)) {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
        child.once('exit', () => resolve(ms));
      }
    });
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const display = await startDisplay();
const home = makeHome();
const page = mkdtempSync(join(tmpdir(), 'lumadoc-bench-page-'));
try {
  // The same page as files for MiniBrowser, with a line on the console at the load event.
  cpSync(join(ROOT, 'ui'), page, { recursive: true });
  cpSync(join(ROOT, 'node_modules', 'marked', 'lib', 'marked.umd.js'), join(page, 'vendor', 'marked.umd.js'));
  cpSync(join(ROOT, 'node_modules', 'dompurify', 'dist', 'purify.min.js'), join(page, 'vendor', 'purify.min.js'));
  const index = readFileSync(join(page, 'index.html'), 'utf8')
    .replace('</body>', '<script>addEventListener("load", () => console.log("PAGE-LOADED"));</script></body>');
  writeFileSync(join(page, 'index.html'), index);

  const env = appEnv(display.display, home);
  const ours = [];
  const mini = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await timeUntil(BINARY, [], env, 'page loaded: lumadoc://localhost/index.html'));
    mini.push(await timeUntil(MINIBROWSER, ['--enable-write-console-messages-to-stdout=true',
      '--allow-file-access-from-file-urls=true', `file://${join(page, 'index.html')}`], env, 'PAGE-LOADED'));
  }
  const fmt = (v) => v.map((x) => x.toFixed(0)).join(' ');
  console.log(`process start -> page loaded, ${RUNS} runs (ms)`);
  console.log(`  lumadoc      median ${median(ours).toFixed(0)}  runs ${fmt(ours)}`);
  console.log(`  MiniBrowser  median ${median(mini).toFixed(0)}  runs ${fmt(mini)}`);
} finally {
  rmSync(page, { recursive: true, force: true });
  await display.stop();
  home.remove();
}
