// The page controller: owns the elements, the event wiring and the only road to the host.
import {
  isPdf,
  isHwp,
  classifyTarget,
  createThrottle,
  createOpenQueue,
  shortcutOf,
  describeFailure,
  firstDroppedPath,
  stickStartAnchored,
  MARKED_SETUP,
} from './core.js';
import { createMarkdownView } from './views/markdown.js';
import { createHwpView } from './views/hwp.js';
import { createPdfView } from './views/pdf.js';
import { createAssocPanel } from './assoc_panel.js';

const SCROLL_SEND_INTERVAL = 150;
const IMAGE_SETTLE_TIMEOUT = 10000;
// How long the view must rest before a link's target is checked, and for how long it is kept.
const ANCHOR_STILL_MS = 150;
// Scrolls of the page's own can follow one another for seconds (pieces above the view coming back
// at their real heights); the view is looked at no less often than this meanwhile.
const ANCHOR_CHECK_EVERY_MS = 1000;
const ANCHOR_LANDING_TIMEOUT = 5000;
const USER_INPUT_EVENTS = ['wheel', 'touchstart', 'keydown', 'mousedown'];
const MAX_LABEL = '최대화';
const RESTORE_LABEL = '이전 크기로 복원';
const ERROR_HEADING = '파일을 열 수 없습니다';
const ERROR_COLOUR = '#c62828';
// How long after the first document's frame the warm-ups start.
const WARM_UP_DELAY = 300;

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

// Ids of the page shell, the content element's own included. Generated heading ids must never
// repeat them: a heading "Titlebar" with the id "titlebar" would take on the fixed title bar's
// styles and cover it.
const shellIds = new Set(
  [...document.querySelectorAll('[id]')]
    .filter((node) => node === el.content || !el.content.contains(node))
    .map((node) => node.id),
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
  // Resolved targets of the rewritten relative links of the document on screen.
  linkTargets: new WeakMap(),
  // Pictures from outside the document's folder, with the source they get once admitted.
  pendingImages: new WeakMap(),
  // The offset of a view that scrolls on its own (the PDF viewer) or that does not always know it
  // (a long Markdown document whose lower part is still estimated), or null for the container's.
  viewOffset: null,
  // Set while the last report before closing or leaving a document is taken.
  lastReport: false,
};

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
  state.viewOffset = null;
  const heading = document.createElement('h2');
  heading.textContent = ERROR_HEADING;
  heading.style.color = ERROR_COLOUR;
  const detail = document.createElement('pre');
  detail.textContent = describeFailure(err);
  el.content.className = 'markdown-body';
  el.content.replaceChildren(heading, detail);
  state.linkTargets = new WeakMap();
  showContent();
  focusDocument();
}

// After an open the document takes the keys (PageDown, Space, arrows), unless the reader is busy
// in a panel or dialog.
function focusDocument(target = el.scroller) {
  if (!el.assocPanel.hidden) return;
  if (document.activeElement?.closest?.('[role="dialog"]')) return;
  target.focus({ preventScroll: true });
}

// ---- Scroll memory -------------------------------------------------------------------------

// A view may not know its offset for a while (null); asked for an exact one, it finds it out even
// if that takes a moment.
function presentOffset(exact = false) {
  if (state.viewOffset) return state.viewOffset(exact);
  return Math.round(el.scroller.scrollTop);
}

async function sendScroll() {
  if (state.currentPath === null || state.restorePending === state.anchorGeneration) return;
  const y = presentOffset(state.lastReport);
  // 0 is never reported: the host keeps the last positive offset it was sent.
  if (y > 0) await invoke('save_scroll', { y });
}

const scrollReports = createThrottle(sendScroll, SCROLL_SEND_INTERVAL);

// The last report before closing or leaving the document: exact, as nothing comes after it.
function flushScroll() {
  state.lastReport = true;
  try {
    return scrollReports.flush();
  } finally {
    state.lastReport = false;
  }
}

// Late images push the content below them down; re-apply the view's position as images settle,
// until the user takes over, a newer view replaces this one or the time is up.
function keepAnchoredWhileImagesLoad(apply) {
  // Pictures still waiting for admission have no source yet but will load.
  const waiting = [...el.content.querySelectorAll('img')].filter(
    (img) => !img.complete || state.pendingImages.has(img),
  );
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

// ---- Views ---------------------------------------------------------------------------------

// What the views share of the controller.
const ctx = {
  el,
  state,
  host,
  shellIds,
  invoke,
  logFailure,
  setTitle,
  showContent,
  showError,
  focusDocument,
  scrollReports,
  keepAnchoredWhileImagesLoad,
  whenIdleAndFree,
  reloadCurrent,
  USER_INPUT_EVENTS,
  ERROR_COLOUR,
};

const views = {
  markdown: createMarkdownView(ctx),
  hwp: createHwpView(ctx),
  pdf: createPdfView(ctx),
};

// Every switch of the view goes through this one sequence: the last request wins, an overtaken
// load never touches the view, and the host's current document is always the one on screen.
const openQueue = createOpenQueue({
  flush: flushScroll,
  read: (path, opts, current) => {
    // From here on the host may already hold the new document as its current one: the old view's
    // offsets are no longer reported.
    state.currentPath = null;
    state.viewOffset = null;
    return views[opts.view].load(path, opts, current);
  },
  render: (path, loaded, opts, current) => views[opts.view].show(path, loaded, opts, current),
  onError: (err, path, opts) => views[opts.view].fail(err, path, opts),
  discard: (loaded, opts) => views[opts.view].discard?.(loaded),
});

// Opens on their way, the view still working on its document (a long Markdown document's
// pieces), and a long Markdown document on screen (its memory comes first): background work such
// as the HWP warm-up waits for all three.
let opensInFlight = 0;
function openView(path, opts) {
  opensInFlight += 1;
  return openQueue(path, opts).finally(() => {
    opensInFlight -= 1;
    checkFree();
  });
}
const documentBusy = () => opensInFlight > 0 || el.content.hasAttribute('aria-busy')
  || views.markdown.holdsLongDocument();

// Background work waits here: resolves in an idle slot (after a frame) once nothing above is
// busy. Looked at again only when that may have changed (an open ends, the content is replaced
// or stops being busy), never on a timer, so a paused warm-up costs nothing meanwhile.
const freeWaiters = [];
function checkFree() {
  if (freeWaiters.length === 0 || documentBusy()) return;
  for (const resolve of freeWaiters.splice(0)) resolve();
}
new MutationObserver(checkFree).observe(el.content, { childList: true, attributes: true, attributeFilter: ['aria-busy'] });
const idleSlot = () => new Promise((resolve) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 1000 });
  else requestAnimationFrame(() => setTimeout(resolve, 0));
});
async function whenIdleAndFree() {
  for (;;) {
    if (documentBusy()) await new Promise((resolve) => freeWaiters.push(resolve));
    await idleSlot();
    if (!documentBusy()) return;
  }
}

// ---- Entry points --------------------------------------------------------------------------

function openClassified(path, origin, opts = {}) {
  const kind = classifyTarget(path, origin);
  if (kind === 'external') {
    // Handed to the system without a fragment; the view on screen stays.
    return invoke('open_external', { path }).catch((err) => logFailure('open_external', err));
  }
  return openView(path, { ...opts, view: kind }).finally(warmUpSoon);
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

// The Markdown road and then the HWP engine warm up once the first document is on screen, or
// while the reader picks one, so that the next document finds them ready; an idle start screen
// costs nothing. The warm-ups wait for idle slots and pause while a document is opened or worked
// on; the HWP one stops for an HWP document.
let warmUpScheduled = false;
function warmUpSoon() {
  if (warmUpScheduled) return;
  warmUpScheduled = true;
  requestAnimationFrame(() => setTimeout(async () => {
    await views.markdown.warmUp(whenIdleAndFree);
    views.hwp.warmUp(whenIdleAndFree);
  }, WARM_UP_DELAY));
}

async function pickAndOpen() {
  warmUpSoon();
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
  const target = state.linkTargets.get(link);
  if (target) {
    event.preventDefault();
    openLinked(target.path, { fragment: target.fragment });
    return;
  }
  const href = link.getAttribute('href');
  if (!href.startsWith('#')) return;
  const anchor = views.markdown.anchorFor(href.slice(1));
  if (!anchor) return;
  event.preventDefault();
  followAnchor(href.slice(1), anchor);
}

// A link inside the document scrolls smoothly to its target. A scroll of the page's own on the
// way (a piece that comes back above the view at another height keeps what is shown in place)
// stops a smooth scroll short; so whenever the view has come to rest, and at least once a second
// while it keeps moving, the target is looked up again and, if it is not at the top, the view
// goes there at once. This ends once the target is reached, when the user takes over, a newer
// view or link replaces this one, or the time is up.
function followAnchor(fragment, anchor) {
  state.anchorGeneration += 1;
  const generation = state.anchorGeneration;
  const inputOptions = { capture: true, passive: true };
  let still = null;
  let overdue = null;
  const finish = () => {
    clearTimeout(still);
    clearTimeout(overdue);
    clearTimeout(deadline);
    el.scroller.removeEventListener('scroll', restart);
    for (const type of USER_INPUT_EVENTS) window.removeEventListener(type, finish, inputOptions);
  };
  const check = () => {
    clearTimeout(still);
    clearTimeout(overdue);
    overdue = null;
    const target = state.anchorGeneration === generation ? views.markdown.anchorFor(fragment) : null;
    if (!target) {
      finish();
      return;
    }
    const top = el.scroller.scrollTop;
    const offset = target.getBoundingClientRect().top - el.scroller.getBoundingClientRect().top;
    if (Math.abs(offset) > 1) target.scrollIntoView({ block: 'start', behavior: 'instant' });
    // At the target, or as near as the document's end lets it come.
    if (Math.abs(offset) <= 1 || el.scroller.scrollTop === top) finish();
  };
  function restart() {
    clearTimeout(still);
    still = setTimeout(check, ANCHOR_STILL_MS);
    overdue ??= setTimeout(check, ANCHOR_CHECK_EVERY_MS);
  }
  const deadline = setTimeout(finish, ANCHOR_LANDING_TIMEOUT);
  for (const type of USER_INPUT_EVENTS) window.addEventListener(type, finish, inputOptions);
  el.scroller.addEventListener('scroll', restart, { passive: true });
  // Started in the next frame: WebKit's own handling of the click, after the handlers, cancels
  // a smooth scroll begun inside them.
  requestAnimationFrame(() => {
    if (state.anchorGeneration !== generation) return;
    anchor.scrollIntoView({ block: 'start', behavior: 'smooth' });
    restart();
  });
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
  const forcedScroll = presentOffset(true);
  if (isPdf(path)) openView(path, { view: 'pdf', forcedScroll });
  else if (isHwp(path)) openView(path, { view: 'hwp', forcedScroll });
  else openView(path, { view: 'markdown', forcedScroll });
}

function runShortcut(shortcut) {
  if (shortcut === 'close') closeWithFlush();
  else reloadCurrent();
}

function onKeyDown(event) {
  const shortcut = shortcutOf(event);
  if (shortcut === null) return;
  // Left alone, the web view would reload the page itself and start over on the start screen.
  event.preventDefault();
  runShortcut(shortcut);
}

// The PDF viewer page in its frame reports scrolling and hands over the page's own shortcuts.
function onFrameMessage(event) {
  if (event.origin !== location.origin || !views.pdf.isFrameWindow(event.source)) return;
  const message = event.data?.lumadocPdf;
  if (message?.type === 'scroll') scrollReports.call();
  else if (message?.type === 'open' && typeof message.path === 'string' && message.path !== '') {
    openLinked(message.path, { fragment: typeof message.fragment === 'string' ? message.fragment : '' });
  } else if (message?.type === 'key') {
    const shortcut = shortcutOf(message);
    if (shortcut !== null) runShortcut(shortcut);
  }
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
  // Nothing in a document submits anywhere: a submission would reload the page itself.
  el.content.addEventListener('submit', (event) => event.preventDefault(), true);
  el.scroller.addEventListener('scroll', () => scrollReports.call(), { passive: true });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('message', onFrameMessage);
  window.addEventListener('resize', refreshMaxIcon);
  host?.listen('file-drop', ({ payload }) => {
    const path = firstDroppedPath(payload);
    if (path !== null) openAny(path);
  });
}

createAssocPanel({
  panel: el.assocPanel,
  list: el.assocList,
  error: el.assocError,
  button: el.settings,
  invoke,
});

function configureMarked() {
  marked.use(...MARKED_SETUP);
  // The web view's engine tries a start-anchored rule it cannot compile at every position of the
  // rest of the document, so a 1 MB document took about a minute to lex; sticky twins of the
  // rules in use (same output) keep lexing linear. The rules are shared by every marked instance.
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
