// Starts the real program under Xvfb and openbox and drives its page through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { newSession, status } from './webdriver.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BINARY = process.env.LUMADOC_BINARY ?? join(ROOT, 'build', 'lumadoc');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value; every wait is bounded.
export async function waitFor(fn, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${last}`);
    await sleep(interval);
  }
}

// Ports asked for together are held open together, so they differ: a port let go of at once may
// be handed out again by the next ask, before whoever it was for has bound it.
async function freePorts(count) {
  const servers = [];
  try {
    for (let i = 0; i < count; i++) {
      const server = createServer();
      server.unref();
      servers.push(server);
      await new Promise((listening, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', listening);
      });
    }
    return servers.map((server) => server.address().port);
  } finally {
    await Promise.all(servers.filter((server) => server.listening)
      .map((server) => new Promise((closed) => server.close(closed))));
  }
}

function exited(child) {
  return new Promise((r) => {
    if (child.exitCode !== null || child.signalCode !== null) r({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => r({ code, signal }));
  });
}

async function stopChild(child, ms = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const done = await Promise.race([exited(child), sleep(ms).then(() => null)]);
  if (!done) {
    child.kill('SIGKILL');
    await exited(child);
  }
}

// An X display of our own (never a fixed number) with a window manager.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((res, rej) => {
    let text = '';
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 10000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) { clearTimeout(timer); res(text.trim()); }
    });
    xvfb.once('exit', () => { clearTimeout(timer); rej(new Error('Xvfb exited')); });
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
  await sleep(300);
  return {
    display,
    async stop() {
      await stopChild(wm);
      await stopChild(xvfb);
    },
  };
}

// A temporary home with its own XDG folders, so the state files can be checked on disk.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'lumadoc-e2e-'));
  const folders = {
    home,
    config: join(home, 'config'),
    data: join(home, 'data'),
    cache: join(home, 'cache'),
    state: join(home, 'state'),
  };
  for (const f of Object.values(folders)) mkdirSync(f, { recursive: true });
  const remove = () => {
    // Helper processes of the web view may still be writing caches for a moment.
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (error) {
      console.error(`could not remove ${home}: ${error.message}`);
    }
  };
  return { ...folders, appData: join(folders.config, 'org.lumadoc.lumadoc'), remove };
}

export function appEnv(display, home, extra = {}) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    HOME: home.home,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_STATE_HOME: home.state,
    XDG_RUNTIME_DIR: home.home,
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...extra,
  };
}

// A WebKitWebDriver attached to the inspector server of one running program.
async function startDriver(target, port) {
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${target}`], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(() => status(base), { timeout: 10000, what: 'WebKitWebDriver' });
  } catch (error) {
    await stopChild(driver);
    throw error;
  }
  return { base, stop: () => stopChild(driver) };
}

// Starts the program and attaches a WebDriver session to its page.
export async function launch(display, home, { args = [], cwd = ROOT, env = {}, waitForLoad = true } = {}) {
  const [inspectorPort, driverPort] = await freePorts(2);
  const output = { stdout: '', stderr: '' };
  const child = spawn(BINARY, args, {
    cwd,
    env: appEnv(display, home, {
      LUMADOC_AUTOMATION: '1',
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      ...env,
    }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => { output.stdout += d; });
  child.stderr.on('data', (d) => { output.stderr += d; });
  let session;
  let driver;
  try {
    driver = await startDriver(`127.0.0.1:${inspectorPort}`, driverPort);
    session = await waitFor(async () => {
      if (child.exitCode !== null) throw new Error(`program exited: ${output.stderr}`);
      return newSession(driver.base, { alwaysMatch: {} }, 5000);
    }, { timeout: 20000, interval: 200, what: 'a WebDriver session' });
    if (waitForLoad) {
      await waitFor(() => session.execute(() => document.readyState === 'complete' && !!window.__LUMADOC__),
        { timeout: 10000, what: 'the page to load' });
    }
  } catch (error) {
    await stopChild(child);
    await driver?.stop();
    throw new Error(`${error.message}\nstdout: ${output.stdout}\nstderr: ${output.stderr}`);
  }
  return {
    child,
    session,
    output,
    exited: () => exited(child),
    async stop() {
      await session.close();
      await stopChild(child);
      await driver.stop();
    },
  };
}

// Runs the program to its end without a session (for start-up failures).
export function runToExit(args, env, { timeout = 15000 } = {}) {
  return new Promise((res, rej) => {
    const child = spawn(BINARY, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { child.kill('SIGKILL'); rej(new Error('program did not exit')); }, timeout);
    child.on('exit', (code) => { clearTimeout(timer); res({ code, stdout, stderr }); });
  });
}
