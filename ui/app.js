// The page controller: owns the elements, the event wiring and the only road to the host.
import {
  safeDecode,
  hasScheme,
  resolveRelative,
  slugify,
  nextUniqueId,
  isPdf,
  isHwp,
  classifyTarget,
  createThrottle,
  createOpenQueue,
  shortcutOf,
  describeFailure,
  firstDroppedPath,
  stickStartAnchored,
  fileNameOf,
} from './core.js';

const SCROLL_SEND_INTERVAL = 150;
const IMAGE_SETTLE_TIMEOUT = 10000;
const USER_INPUT_EVENTS = ['wheel', 'touchstart', 'keydown', 'mousedown'];
const MAX_LABEL = '최대화';
const RESTORE_LABEL = '이전 크기로 복원';
const ERROR_HEADING = '파일을 열 수 없습니다';
const ERROR_COLOUR = '#c62828';
const HWP_ERROR_HEADING = '한글 문서를 열 수 없습니다';
const HWP_CHUNK = 6;
const HWP_ENGINE_MODULE = './vendor/hwp/lumadoc_hwp.js';
const HWP_ENGINE_WASM = 'vendor/hwp/lumadoc_hwp.wasm';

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

// Ids of the page shell. Generated heading ids must never repeat them: a heading "Titlebar"
// with the id "titlebar" would take on the fixed title bar's styles and cover it.
const shellIds = new Set(
  [...document.querySelectorAll('[id]')].filter((node) => !el.content.contains(node)).map((node) => node.id),
);

const state = {
  // The document on screen, or null: the target of scroll reports and of the reload shortcut.
  currentPath: null,
  // Bumped by every render and by user input during an image-settle wait; older work is void.
  anchorGeneration: 0,
  // The generation of a render whose position has not been applied yet, or null. Until that frame
  // the offset on screen is the previous document's (clamped by the new layout) and must not be
  // filed under the new one.
  restorePending: null,
};

// Resolved targets of the rewritten relative links of the document on screen.
let linkTargets = new WeakMap();

function invoke(command, args = {}) {
  if (!host) return Promise.reject('host bridge unavailable');
  return host.invoke(command, args);
}

// Failures the page has no screen for (window commands, the picker, the system opener): the
// view stays as it is and the host's text goes to the console as it came.
function logFailure(command, err) {
  console.error(command, describeFailure(err));
}

function setTitle(name) {
  document.title = name ? `Lumadoc - ${name}` : 'Lumadoc';
  el.title.textContent = name || 'Lumadoc';
}

function showContent() {
  el.emptyState.hidden = true;
  el.content.hidden = false;
}

function showError(err) {
  state.currentPath = null;
  const heading = document.createElement('h2');
  heading.textContent = ERROR_HEADING;
  heading.style.color = ERROR_COLOUR;
  const detail = document.createElement('pre');
  detail.textContent = describeFailure(err);
  el.content.className = 'markdown-body';
  el.content.replaceChildren(heading, detail);
  linkTargets = new WeakMap();
  showContent();
}

// ---- Scroll memory -------------------------------------------------------------------------

function presentOffset() {
  return Math.round(el.scroller.scrollTop);
}

async function sendScroll() {
  if (state.currentPath === null || state.restorePending === state.anchorGeneration) return;
  const y = presentOffset();
  // 0 is never reported: the host keeps the last positive offset it was sent.
  if (y > 0) await invoke('save_scroll', { y });
}

const scrollReports = createThrottle(sendScroll, SCROLL_SEND_INTERVAL);

function flushScroll() {
  return scrollReports.flush();
}

// Late images push the content below them down; re-apply the view's position as images settle,
// until the user takes over, a newer view replaces this one or the time is up.
function keepAnchoredWhileImagesLoad(apply) {
  const waiting = [...el.content.querySelectorAll('img')].filter((img) => !img.complete);
  if (waiting.length === 0) return;
  const generation = state.anchorGeneration;
  let outstanding = waiting.length;
  let expired = false;
  let listening = true;
  let applyQueued = false;
  const inputOptions = { capture: true, passive: true };
  const current = () => !expired && state.anchorGeneration === generation;

  const stopListening = () => {
    if (!listening) return;
    listening = false;
    for (const type of USER_INPUT_EVENTS) window.removeEventListener(type, onUserInput, inputOptions);
  };
  // Input events rather than scroll events: those also follow programmatic scrolling.
  function onUserInput() {
    if (state.anchorGeneration === generation) state.anchorGeneration += 1;
    stopListening();
  }
  const timer = setTimeout(() => {
    expired = true;
    stopListening();
  }, IMAGE_SETTLE_TIMEOUT);
  for (const type of USER_INPUT_EVENTS) window.addEventListener(type, onUserInput, inputOptions);

  for (const img of waiting) {
    const settled = () => {
      img.removeEventListener('load', settled);
      img.removeEventListener('error', settled);
      outstanding -= 1;
      if (!current()) return;
      if (outstanding === 0) {
        stopListening();
        clearTimeout(timer);
      }
      // Images that settle within one frame share one re-application: each one forces a layout
      // of the whole document, and only the position at the frame counts.
      if (applyQueued) return;
      applyQueued = true;
      requestAnimationFrame(() => {
        applyQueued = false;
        if (current()) apply();
      });
    };
    // A broken image settles the layout as much as a loaded one.
    img.addEventListener('load', settled);
    img.addEventListener('error', settled);
  }
}

// ---- Markdown view -------------------------------------------------------------------------

function assignHeadingIds(root) {
  const used = new Set(shellIds);
  for (const node of root.querySelectorAll('[id]')) {
    if (shellIds.has(node.id)) node.removeAttribute('id');
    else used.add(node.id);
  }
  for (const heading of root.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
    if (heading.id) continue;
    const slug = slugify(heading.textContent);
    if (slug) heading.id = nextUniqueId(slug, used);
  }
}

// Relative references would otherwise be requested from the page's own origin, which answers
// a document path with the index page and so drops the document on a click.
function rewriteReferences(root, dir) {
  for (const img of root.querySelectorAll('img[src]')) {
    try {
      const src = img.getAttribute('src');
      if (src === '' || hasScheme(src)) continue;
      img.setAttribute('src', host.convertFileSrc(resolveRelative(dir, src).path));
    } catch {
      // This image stays as it was; the others and the rendering go on.
    }
  }
  for (const link of root.querySelectorAll('a[href]')) {
    try {
      const href = link.getAttribute('href');
      if (href === '' || href.startsWith('#') || hasScheme(href)) continue;
      const { path, fragment } = resolveRelative(dir, href);
      linkTargets.set(link, { path, fragment });
    } catch {
      // Left to the web view, like a link that was never rewritten.
    }
  }
}

function scrollActionFor(fragment, forcedScroll, saved) {
  const target = fragment ? document.getElementById(fragment) : null;
  if (target) return () => target.scrollIntoView({ block: 'start', behavior: 'instant' });
  const top = forcedScroll ?? (saved || 0);
  return () => el.scroller.scrollTo({ left: 0, top, behavior: 'instant' });
}

function renderHtml(doc, { fragment = '', forcedScroll = null } = {}) {
  // Cleaned in an inert document, so that images load only once their sources are rewritten.
  const tree = DOMPurify.sanitize(doc.html, { RETURN_DOM_FRAGMENT: true });
  linkTargets = new WeakMap();
  assignHeadingIds(tree);
  // The folder is empty for a bare file name, which the host read from its working directory;
  // resolving against the empty folder keeps references relative to that same directory.
  rewriteReferences(tree, doc.dir ?? '');
  el.content.replaceChildren(tree);
  el.content.className = 'markdown-body';
  showContent();

  state.anchorGeneration += 1;
  const generation = state.anchorGeneration;
  const action = scrollActionFor(fragment, forcedScroll, doc.scroll);
  state.restorePending = generation;
  // Only in the next frame has layout settled so that an offset takes effect.
  requestAnimationFrame(() => {
    if (state.anchorGeneration !== generation) return;
    state.restorePending = null;
    action();
    keepAnchoredWhileImagesLoad(action);
    // The position now belongs to this document; a forced offset is filed under its new key.
    scrollReports.call();
  });
  setTitle(doc.name);
}

function render(doc, opts) {
  renderHtml({ ...doc, html: marked.parse(doc.content) }, opts);
}

const openPath = createOpenQueue({
  flush: flushScroll,
  read: (path) => invoke('read_markdown', { path }),
  render: (path, doc, opts) => {
    state.currentPath = path;
    render(doc, opts);
  },
  onError: showError,
});

// ---- PDF and HWP views ---------------------------------------------------------------------

// The PDF view is not part of this build yet: the routing and the reload already lead here, and
// the real view replaces this function.
async function showPdf(path) {
  await flushScroll().catch(() => {});
  showError(`${path}\n이 버전에서는 아직 PDF 문서를 볼 수 없습니다.`);
}

let hwpEngineReady = null;
const textMeasure = { context: null, font: '' };

// The engine takes its glyph widths from the web view, so pages are set in the fonts they show in.
function measureTextWidth(font, text) {
  if (!textMeasure.context) textMeasure.context = document.createElement('canvas').getContext('2d');
  if (font !== textMeasure.font) {
    textMeasure.context.font = font;
    textMeasure.font = font;
  }
  return textMeasure.context.measureText(text).width;
}

// Loaded with the first HWP document and kept for the page's life; a failure stays a failure.
function ensureHwpEngine() {
  if (hwpEngineReady) return hwpEngineReady;
  hwpEngineReady = (async () => {
    window.measureTextWidth = measureTextWidth;
    const engine = await import(HWP_ENGINE_MODULE);
    await engine.init(new URL(HWP_ENGINE_WASM, document.baseURI).href);
    return engine;
  })();
  return hwpEngineReady;
}

// Brings the container to `top` as pages arrive. Until it is reached (or the reader takes over,
// or every page is in) no offset is reported: a position clamped to the pages inserted so far
// would otherwise overwrite the saved one.
function holdHwpPosition(generation, top) {
  let active = true;
  const inputOptions = { capture: true, passive: true };
  const finish = () => {
    if (!active) return;
    active = false;
    for (const type of USER_INPUT_EVENTS) window.removeEventListener(type, finish, inputOptions);
    if (state.restorePending === generation) state.restorePending = null;
    if (state.anchorGeneration === generation) scrollReports.call();
  };
  for (const type of USER_INPUT_EVENTS) window.addEventListener(type, finish, inputOptions);
  state.restorePending = generation;
  return {
    apply() {
      if (!active || state.anchorGeneration !== generation) return;
      el.scroller.scrollTo({ left: 0, top, behavior: 'instant' });
      if (Math.abs(el.scroller.scrollTop - top) < 1) finish();
    },
    finish,
  };
}

async function showHwp(path, { forcedScroll = null } = {}) {
  try {
    await flushScroll();
  } catch (err) {
    logFailure('save_scroll', err);
  }
  showContent();
  el.content.className = 'markdown-body hwp-mode';
  el.content.textContent = '한글 문서를 여는 중…';
  linkTargets = new WeakMap();
  state.anchorGeneration += 1;
  const generation = state.anchorGeneration;
  const superseded = () => state.anchorGeneration !== generation;

  let doc = null;
  let position = null;
  try {
    const saved = await invoke('open_binary', { path });
    const engine = await ensureHwpEngine();
    const res = await fetch(host.convertFileSrc(path));
    if (!res.ok) throw new Error(`파일을 가져오지 못했습니다 (HTTP ${res.status})`);
    doc = new engine.HwpDocument(new Uint8Array(await res.arrayBuffer()));
    if (superseded()) return;
    const pageCount = doc.pageCount;
    if (pageCount === 0) throw new Error('쪽이 없는 문서입니다');

    el.content.replaceChildren();
    state.currentPath = path;
    setTitle(fileNameOf(path));
    position = holdHwpPosition(generation, forcedScroll ?? (saved || 0));
    for (let first = 0; first < pageCount; first += HWP_CHUNK) {
      let svg = '';
      for (let i = first; i < Math.min(first + HWP_CHUNK, pageCount); i += 1) svg += doc.renderPageSvg(i);
      if (superseded()) return;
      el.content.append(DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true }, RETURN_DOM_FRAGMENT: true }));
      // Only once pages are in place can the offset take effect.
      requestAnimationFrame(position.apply);
      // The first pages get their frame before more work is queued: a zero-delay timer alone may
      // run ahead of the paint.
      if (first === 0) await new Promise((resolve) => requestAnimationFrame(resolve));
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    requestAnimationFrame(() => {
      position.apply();
      position.finish();
    });
  } catch (err) {
    position?.finish();
    if (superseded()) return;
    state.currentPath = null;
    const heading = document.createElement('h2');
    heading.textContent = HWP_ERROR_HEADING;
    heading.style.color = ERROR_COLOUR;
    const detail = document.createElement('pre');
    // The message alone: engine and fetch failures are worded for the reader.
    detail.textContent = err instanceof Error ? err.message : describeFailure(err);
    el.content.replaceChildren(heading, detail);
  } finally {
    // A superseded load lets go of its position hold at once.
    if (superseded()) position?.finish();
    doc?.free();
  }
}

// ---- Entry points --------------------------------------------------------------------------

function openClassified(path, origin, opts = {}) {
  switch (classifyTarget(path, origin)) {
    case 'pdf':
      return showPdf(path, opts);
    case 'hwp':
      return showHwp(path, opts);
    case 'markdown':
      return openPath(path, opts);
    default:
      // Handed to the system without a fragment; the view on screen stays.
      return invoke('open_external', { path }).catch((err) => logFailure('open_external', err));
  }
}

function openAny(path, opts) {
  return openClassified(path, 'picked', opts);
}

function openLinked(path, opts) {
  return openClassified(path, 'linked', opts);
}

async function loadStartupFile() {
  let path;
  try {
    path = await invoke('startup_file');
  } catch (err) {
    logFailure('startup_file', err);
    return;
  }
  if (typeof path === 'string' && path !== '') await openAny(path);
}

async function pickAndOpen() {
  let path;
  try {
    path = await invoke('pick_document');
  } catch (err) {
    logFailure('pick_document', err);
    return;
  }
  if (typeof path === 'string' && path !== '') await openAny(path);
}

function onContentClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link || !el.content.contains(link)) return;
  const target = linkTargets.get(link);
  if (target) {
    event.preventDefault();
    openLinked(target.path, { fragment: target.fragment });
    return;
  }
  const href = link.getAttribute('href');
  if (!href.startsWith('#')) return;
  // Korean anchors often arrive percent-encoded in href and then don't match the id.
  const raw = href.slice(1);
  const anchor = document.getElementById(safeDecode(raw)) ?? document.getElementById(raw);
  if (!anchor) return;
  event.preventDefault();
  // Started in the next frame: WebKit's own handling of the click, after the handlers, cancels
  // a smooth scroll begun inside them.
  requestAnimationFrame(() => anchor.scrollIntoView({ block: 'start', behavior: 'smooth' }));
}

// ---- Shortcuts and title bar ---------------------------------------------------------------

async function closeWithFlush() {
  try {
    // The throttle may still hold the last offset back.
    await flushScroll();
  } catch (err) {
    logFailure('save_scroll', err);
  }
  invoke('close_window').catch((err) => logFailure('close_window', err));
}

function reloadCurrent() {
  const path = state.currentPath;
  if (path === null) return;
  // The present offset rather than the saved one: a file changed on disk has a new key.
  const forcedScroll = presentOffset();
  if (isPdf(path)) showPdf(path);
  else if (isHwp(path)) showHwp(path, { forcedScroll });
  else openPath(path, { forcedScroll });
}

function onKeyDown(event) {
  const shortcut = shortcutOf(event);
  if (shortcut === null) return;
  // Left alone, the web view would reload the page itself and start over on the start screen.
  event.preventDefault();
  if (shortcut === 'close') closeWithFlush();
  else reloadCurrent();
}

function syncMaxIcon(maximized) {
  const label = maximized ? RESTORE_LABEL : MAX_LABEL;
  el.max.classList.toggle('is-max', Boolean(maximized));
  el.max.setAttribute('aria-label', label);
  el.max.title = label;
}

// One query at a time; resizes that arrive meanwhile are answered by one more query after it.
let maxQuery = null;
let maxQueryAgain = false;
function refreshMaxIcon() {
  if (maxQuery) {
    maxQueryAgain = true;
    return;
  }
  maxQuery = invoke('is_window_maximized')
    .then(syncMaxIcon, (err) => logFailure('is_window_maximized', err))
    .finally(() => {
      maxQuery = null;
      if (maxQueryAgain) {
        maxQueryAgain = false;
        refreshMaxIcon();
      }
    });
}

function wireEvents() {
  el.min.addEventListener('click', () => {
    invoke('minimize_window').catch((err) => logFailure('minimize_window', err));
  });
  el.max.addEventListener('click', () => {
    invoke('toggle_maximize_window').then(syncMaxIcon, (err) => logFailure('toggle_maximize_window', err));
  });
  el.close.addEventListener('click', () => {
    invoke('close_window').catch((err) => logFailure('close_window', err));
  });
  el.openButton.addEventListener('click', pickAndOpen);
  el.content.addEventListener('click', onContentClick);
  el.scroller.addEventListener('scroll', () => scrollReports.call(), { passive: true });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('resize', refreshMaxIcon);
  host?.listen('file-drop', ({ payload }) => {
    const path = firstDroppedPath(payload);
    if (path !== null) openAny(path);
  });
}

function configureMarked() {
  marked.use({ gfm: true, breaks: true });
  // The web view's engine tries a start-anchored rule it cannot compile at every position of the
  // rest of the document, so a 1 MB document took about a minute to lex; sticky twins of the
  // rules in use (same output) keep lexing linear.
  stickStartAnchored(marked.Lexer.rules.block.gfm);
  stickStartAnchored(marked.Lexer.rules.inline.breaks);
}

configureMarked();
wireEvents();
setTitle('');
refreshMaxIcon();
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', loadStartupFile, { once: true });
} else {
  loadStartupFile();
}
