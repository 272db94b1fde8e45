// The PDF viewer page, shown in a frame of the viewer: pdf.js's display layer and viewer components
// on the document whose local-file URL is in `?file=`, opened at the place that the fragment names
// (`#page=3`, `#zoom=page-width`, `#nameddest=intro`) as browsers' PDF viewers do, else at `?top=`,
// a remembered position in unscaled page units.
const VENDOR = new URL('../vendor/pdfjs/', import.meta.url).href;
const ERROR_HEADING = 'PDF 문서를 열 수 없습니다';
const ZOOM_STEPS = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5];
const PAGE_WIDTH = 'page-width';
// Relative links in a PDF name files next to it. pdf.js keeps only web links, so they are resolved
// against this stand-in web address of the document's own path, and taken back on a click.
const LOCAL_BASE = 'https://lumadoc.invalid';
const ASSET_BASE = 'asset://localhost/';

const el = {
  container: document.getElementById('viewer-container'),
  viewer: document.getElementById('viewer'),
  toolbar: document.getElementById('toolbar'),
  pageNumber: document.getElementById('page-number'),
  pageCount: document.getElementById('page-count'),
  zoomOut: document.getElementById('zoom-out'),
  zoomIn: document.getElementById('zoom-in'),
  zoomFit: document.getElementById('zoom-fit'),
  message: document.getElementById('message'),
  password: document.getElementById('password-form'),
  passwordInput: document.getElementById('password-input'),
  passwordNote: document.getElementById('password-note'),
  passwordCancel: document.getElementById('password-cancel'),
};

// The frame's parent is the viewer page of the same origin; anything else gets nothing.
function tellParent(message) {
  if (window.parent !== window) window.parent.postMessage({ lumadocPdf: message }, location.origin);
}

function showMessage(text) {
  const heading = document.createElement('h2');
  heading.textContent = ERROR_HEADING;
  const detail = document.createElement('pre');
  detail.textContent = text;
  el.message.replaceChildren(heading, detail);
  el.message.hidden = false;
  el.password.hidden = true;
  el.container.hidden = true;
  el.toolbar.hidden = true;
}

// pdf.js's errors in words for the reader.
function describe(err, file) {
  const name = err?.name ?? '';
  if (name === 'MissingPDFException' || err?.status === 404) return `파일이 없습니다: ${file}`;
  if (err?.status === 403) return `이 파일을 읽을 권한이 없습니다: ${file}`;
  if (name === 'InvalidPDFException') return `올바른 PDF 문서가 아니거나 손상된 파일입니다: ${file}`;
  return err?.message ? String(err.message) : String(err);
}

// Asks for the password in the page's own style; resolves with it, or null when cancelled.
function askPassword(wrong) {
  el.container.hidden = true;
  el.toolbar.hidden = true;
  el.password.hidden = false;
  el.passwordNote.textContent = wrong ? '암호가 틀렸습니다. 다시 입력하세요.' : '이 문서는 암호로 보호되어 있습니다.';
  el.passwordNote.classList.toggle('is-wrong', wrong);
  el.passwordInput.value = '';
  el.passwordInput.focus();
  return new Promise((resolve) => {
    const done = (value) => {
      el.password.removeEventListener('submit', onSubmit);
      el.passwordCancel.removeEventListener('click', onCancel);
      el.password.hidden = true;
      resolve(value);
    };
    const onSubmit = (event) => {
      event.preventDefault();
      done(el.passwordInput.value);
    };
    const onCancel = () => done(null);
    el.password.addEventListener('submit', onSubmit);
    el.passwordCancel.addEventListener('click', onCancel);
  });
}

// The next step that makes a visible difference from a fitted scale such as 1.245.
function zoomStep(scale, direction) {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > scale * 1.05) ?? ZOOM_STEPS.at(-1);
  return [...ZOOM_STEPS].reverse().find((step) => step < scale / 1.05) ?? ZOOM_STEPS[0];
}

// The keys the viewer page itself answers (close, reload) belong to the parent: a key pressed in
// this frame never reaches it otherwise.
function forwardsToParent(event) {
  if (event.key === 'F5') return true;
  if (!event.ctrlKey && !event.metaKey) return false;
  return ['w', 'r'].includes(event.key.toLowerCase());
}

async function start() {
  const params = new URLSearchParams(location.search);
  const file = params.get('file');
  const top = Number(params.get('top')) || 0;
  if (!file) {
    showMessage('열 문서가 지정되지 않았습니다.');
    return;
  }
  const source = new URL(file, location.href).href;
  const nativePath = source.startsWith(ASSET_BASE) ? decodeURIComponent(source.slice(ASSET_BASE.length)) : '';
  const shownName = nativePath || source;
  const docBaseUrl = nativePath.startsWith('/')
    ? LOCAL_BASE + nativePath.split('/').map(encodeURIComponent).join('/')
    : undefined;

  const pdfjsLib = await import(`${VENDOR}pdf.min.mjs`);
  // The viewer components find the library here.
  globalThis.pdfjsLib = pdfjsLib;
  const { EventBus, LinkTarget, PDFLinkService, PDFViewer } = await import(`${VENDOR}pdf_viewer.mjs`);
  pdfjsLib.GlobalWorkerOptions.workerSrc = `${VENDOR}pdf.worker.min.mjs`;

  const eventBus = new EventBus();
  // Web links leave as new-window requests, which the host hands to the system browser; a link
  // that navigated this frame would be refused without a word.
  const linkService = new PDFLinkService({ eventBus, externalLinkTarget: LinkTarget.BLANK });
  const viewer = new PDFViewer({
    container: el.container,
    viewer: el.viewer,
    eventBus,
    linkService,
    removePageBorders: true,
  });
  linkService.setViewer(viewer);

  let ready = false;
  // The position in unscaled units, so that it holds whatever the zoom.
  const offset = () => (ready ? Math.round(el.container.scrollTop / viewer.currentScale) : null);

  const setZoom = (value) => {
    viewer.currentScaleValue = value;
  };
  // Pages at their real size, as the HWP view shows them, unless the window is too narrow for it.
  const defaultZoom = () => {
    setZoom(PAGE_WIDTH);
    if (viewer.currentScale > 1) setZoom('page-actual');
  };
  const zoomBy = (direction) => setZoom(String(zoomStep(viewer.currentScale, direction)));

  eventBus.on('pagesinit', () => {
    defaultZoom();
    const hash = location.hash.slice(1);
    // Without a place to go, the first page shows below the same margin as in the HWP view.
    if (hash) linkService.setHash(hash);
    else el.container.scrollTop = top * viewer.currentScale;
    el.pageCount.textContent = String(viewer.pagesCount);
    el.pageNumber.max = String(viewer.pagesCount);
    el.toolbar.hidden = false;
    ready = true;
    if (document.hasFocus()) el.container.focus({ preventScroll: true });
    tellParent({ type: 'ready' });
  });
  eventBus.on('pagechanging', ({ pageNumber }) => {
    if (document.activeElement !== el.pageNumber) el.pageNumber.value = String(pageNumber);
  });
  el.container.addEventListener('scroll', () => {
    if (ready) tellParent({ type: 'scroll' });
  }, { passive: true });

  // A link to a file beside the PDF opens in the viewer like a link in a Markdown document.
  el.viewer.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || !link.href.startsWith(`${LOCAL_BASE}/`)) return;
    event.preventDefault();
    event.stopPropagation();
    const url = new URL(link.href);
    const decode = (text) => {
      try {
        return decodeURIComponent(text);
      } catch {
        return text;
      }
    };
    tellParent({ type: 'open', path: decode(url.pathname), fragment: decode(url.hash.slice(1)) });
  }, true);

  el.pageNumber.addEventListener('change', () => {
    const page = Math.round(Number(el.pageNumber.value));
    if (page >= 1 && page <= viewer.pagesCount) viewer.currentPageNumber = page;
    el.pageNumber.value = String(viewer.currentPageNumber);
  });
  el.zoomOut.addEventListener('click', () => zoomBy(-1));
  el.zoomIn.addEventListener('click', () => zoomBy(1));
  el.zoomFit.addEventListener('click', () => setZoom(PAGE_WIDTH));
  el.container.addEventListener('wheel', (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    zoomBy(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  window.addEventListener('keydown', (event) => {
    if (forwardsToParent(event)) {
      event.preventDefault();
      tellParent({ type: 'key', key: event.key, ctrlKey: event.ctrlKey, metaKey: event.metaKey });
      return;
    }
    if (!(event.ctrlKey || event.metaKey) || !ready) return;
    if (event.key === '+' || event.key === '=') zoomBy(1);
    else if (event.key === '-') zoomBy(-1);
    else if (event.key === '0') defaultZoom();
    else return;
    event.preventDefault();
  });

  const loadingTask = pdfjsLib.getDocument({
    url: source,
    docBaseUrl,
    cMapUrl: `${VENDOR}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${VENDOR}standard_fonts/`,
    wasmUrl: `${VENDOR}wasm/`,
    // The page's policy forbids eval.
    isEvalSupported: false,
  });
  window.lumadocPdf = { viewer, eventBus, linkService, loadingTask, offset };
  loadingTask.onPassword = async (updatePassword, reason) => {
    const password = await askPassword(reason === pdfjsLib.PasswordResponses.INCORRECT_PASSWORD);
    if (password === null) {
      loadingTask.destroy();
      showMessage('암호를 입력하지 않아 문서를 열지 않았습니다.');
      return;
    }
    el.container.hidden = false;
    updatePassword(password);
  };
  try {
    const doc = await loadingTask.promise;
    el.container.hidden = false;
    viewer.setDocument(doc);
    linkService.setDocument(doc);
  } catch (err) {
    if (!el.message.hidden) return; // cancelled at the password form
    showMessage(describe(err, shownName));
  }
}

start().catch((err) => showMessage(describe(err, '')));
