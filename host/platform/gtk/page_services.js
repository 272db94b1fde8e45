// Installed in the page before its own scripts: the command bridge, events, local-file URLs,
// the title-bar drag region and the link-click rule.
(() => {
  'use strict';
  // Any top-level page gets this script, web pages the view may show included; only our own
  // pages get the services. The host checks the origin of each message as well.
  if (window.location.origin !== 'lumadoc://localhost') return;
  if (window.__LUMADOC__ || !window.webkit || !window.webkit.messageHandlers) return;

  const ipc = window.webkit.messageHandlers.ipc;
  const shell = window.webkit.messageHandlers.shell;
  const ASSET_BASE = 'asset://localhost/';
  const listeners = new Map();

  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const errorText = (error) => String(error && error.message ? error.message : error);

  function settle(reply) {
    if (hasOwn(reply, 'err')) throw reply.err;
    return reply.ok;
  }

  // A long answer comes in pieces: the host turns each into a string on its UI thread, which a
  // whole document would hold for seconds. Two are asked for at a time, so that the page takes in
  // one piece while the host makes the next, and another command waits for one piece at most.
  const PIECES_IN_FLIGHT = 2;
  async function joinPieces(name, count) {
    const asked = [];
    const ask = (index) => {
      if (index >= count) return;
      asked[index] = ipc.postMessage(JSON.stringify({ cmd: 'reply_piece', args: { name, index } }));
      // A failure is met where the piece is awaited; one asked for after it is not awaited.
      asked[index].catch(() => {});
    };
    for (let index = 0; index < PIECES_IN_FLIGHT; index++) ask(index);
    const pieces = [];
    for (let index = 0; index < count; index++) {
      pieces.push(await asked[index]);
      ask(index + PIECES_IN_FLIGHT);
    }
    return pieces.join('');
  }

  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return ipc.postMessage(message)
      .then((text) => {
        const reply = JSON.parse(text);
        if (!hasOwn(reply, 'pieces')) return reply;
        return joinPieces(reply.name, reply.pieces).then((joined) => {
          if (!hasOwn(reply, 'answer')) return JSON.parse(joined);
          // A long document's text comes apart from its answer, as it is: nothing to parse.
          reply.answer.ok.content = joined;
          return reply.answer;
        });
      })
      .then(settle, (error) => {
        throw errorText(error);
      });
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler({ event: name, payload });
    listeners.get(name).add(entry);
    return () => { listeners.get(name).delete(entry); };
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try { entry(payload); } catch (error) { console.error(error); }
    }
  }

  function convertFileSrc(path) {
    return ASSET_BASE + encodeURIComponent(path);
  }

  function post(message) {
    shell.postMessage(JSON.stringify(message));
  }

  Object.defineProperty(window, '__LUMADOC__', {
    value: Object.freeze({ invoke, listen, convertFileSrc }),
    enumerable: false, writable: false, configurable: false,
  });
  // The host delivers events through this entry point.
  Object.defineProperty(window, '__LUMADOC_EVENT__', {
    value: emit, enumerable: false, writable: false, configurable: false,
  });

  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio',
    'switch', 'option']);

  function isClickable(element) {
    if (CLICKABLE_TAGS.has(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.has(role);
  }

  function startsDrag(event) {
    const path = event.composedPath();
    const pressed = path[0];
    for (const node of path) {
      if (!(node instanceof Element)) continue;
      const marker = node.getAttribute('data-drag-region');
      if (marker === null) {
        if (isClickable(node)) return false;
        continue;
      }
      if (marker === 'false') return false;
      if (marker === 'deep') return true;
      if (marker === '' || marker === 'true') return node === pressed;
    }
    return false;
  }

  // Capturing on the window runs before any handler of the page.
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!startsDrag(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    post({ cmd: event.detail === 2 ? 'toggle_maximize' : 'start_drag' });
  }, true);

  // Bubbling on the window runs after the page's own click handlers on elements.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element && node.tagName === 'A');
    if (!anchor || !anchor.hasAttribute('href')) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, document.baseURI);
    } catch {
      return;
    }
    if (['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) {
      event.preventDefault();
      post({ cmd: 'open_url', url: url.href });
    }
  });
})();
