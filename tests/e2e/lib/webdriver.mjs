// A small W3C WebDriver client over fetch: just the endpoints the end-to-end tests use.

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? 'webdriver error'} (${status}): ${value?.message ?? ''}`);
    this.status = status;
    this.error = value?.error;
  }
}

async function request(base, method, path, body, timeoutMs = 30000) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await res.text();
  const json = text ? JSON.parse(text) : {};
  if (!res.ok) throw new WebDriverError(res.status, json.value);
  return json.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.prefix = `/session/${id}`;
  }

  call(method, path, body, timeoutMs) {
    return request(this.base, method, this.prefix + path, body, timeoutMs);
  }

  execute(fn, ...args) {
    const script = typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : fn;
    return this.call('POST', '/execute/sync', { script, args });
  }

  // `fn` gets the arguments and returns a promise; its settlement comes back as { ok } or { err }.
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((ok) => done({ ok }), (err) => done({ err: String(err && err.message ? err.message : err) }));`;
    return this.call('POST', '/execute/async', { script, args });
  }

  title() { return this.call('GET', '/title'); }
  url() { return this.call('GET', '/url'); }
  navigate(url) { return this.call('POST', '/url', { url }); }
  windowRect() { return this.call('GET', '/window/rect'); }
  screenshot() { return this.call('GET', '/screenshot'); }
  async findElement(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }
  click(elementId) { return this.call('POST', `/element/${elementId}/click`, {}); }
  actions(actions) { return this.call('POST', '/actions', { actions }); }
  releaseActions() { return this.call('DELETE', '/actions'); }
  async close() {
    try { await this.call('DELETE', '', undefined, 5000); } catch { /* the program may be gone */ }
  }
}

export async function newSession(base, capabilities, timeoutMs = 30000) {
  const value = await request(base, 'POST', '/session', { capabilities }, timeoutMs);
  return new Session(base, value.sessionId);
}

export async function status(base) {
  return request(base, 'GET', '/status', undefined, 2000);
}
