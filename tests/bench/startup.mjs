// Start-up benchmark: process start until the page has loaded, median of several runs, next to
// WebKitGTK's MiniBrowser loading the same page from files. Prints figures; asserts nothing.
import { spawn } from 'node:child_process';
import { closeSync, cpSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, BINARY, appEnv, makeHome, startDisplay } from '../e2e/lib/harness.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Milliseconds from spawn until `marker` appears in the program's output. The output goes to a file:
// the web process writes its console lines unbuffered only there, not into a pipe.
async function timeUntil(command, args, env, marker) {
  const out = join(tmpdir(), `lumadoc-bench-${process.pid}.out`);
  const fd = openSync(out, 'w');
  const start = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: ['ignore', fd, fd] });
  closeSync(fd);
  try {
    for (;;) {
      if (readFileSync(out, 'utf8').includes(marker)) return Number(process.hrtime.bigint() - start) / 1e6;
      if (Number(process.hrtime.bigint() - start) > 30e9) throw new Error(`${command}: no ${marker}`);
      await new Promise((r) => setTimeout(r, 2));
    }
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    rmSync(out, { force: true });
  }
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
