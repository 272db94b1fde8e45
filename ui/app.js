// The page controller: owns the elements and the only road to the host.

const host = window.__LUMADOC__;

const el = {
  titlebar: document.getElementById('titlebar'),
  title: document.getElementById('tb-title'),
  settings: document.getElementById('tb-settings'),
  min: document.getElementById('tb-min'),
  max: document.getElementById('tb-max'),
  close: document.getElementById('tb-close'),
  scroller: document.getElementById('scroller'),
  emptyState: document.getElementById('empty-state'),
  openButton: document.getElementById('btn-open'),
  content: document.getElementById('content'),
  assocPanel: document.getElementById('assoc-panel'),
  assocList: document.getElementById('assoc-list'),
  assocError: document.getElementById('assoc-error'),
};

// The document on screen, or null; and the generation that later work checks to know it is stale.
const state = {
  currentPath: null,
  anchorGeneration: 0,
};

function invoke(command, args = {}) {
  if (!host) return Promise.reject('host bridge unavailable');
  return host.invoke(command, args);
}

export function setTitle(name) {
  document.title = name ? `Lumadoc - ${name}` : 'Lumadoc';
  el.title.textContent = name || 'Lumadoc';
}

function wireTitleBar() {
  el.min.addEventListener('click', () => { invoke('minimize_window').catch(() => {}); });
  el.close.addEventListener('click', () => { invoke('close_window').catch(() => {}); });
  el.max.addEventListener('click', () => { invoke('toggle_maximize_window').catch(() => {}); });
}

wireTitleBar();
setTitle('');

export { el, state };
