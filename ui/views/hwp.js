// The HWP view: the document's bytes through the engine, its pages inserted as SVG a few at a time,
// and the remembered position held while pages arrive.
import { describeFailure, fileNameOf, isHwp } from '../core.js';
import { createFaceMemory } from './face_memory.js';
import { createSvgSanitizer } from './svg_profile.js';
import { warmDocumentBytes } from './hwp_warm_document.js';

const HWP_CHUNK = 6;
const HWP_ENGINE_MODULE = '../vendor/hwp/lumadoc_hwp.js';
const HWP_ENGINE_WASM = 'vendor/hwp/lumadoc_hwp.wasm';
const HWP_ERROR_HEADING = '한글 문서를 열 수 없습니다';
const OPENING_TEXT = '한글 문서를 여는 중…';
// A load that is quick, or that a newer open overtakes at once, never replaces what is on screen.
const OPENING_NOTICE_DELAY = 150;

// The warm-up's small document is opened this many times, its steps in idle slots of their own: the
// engine's code is compiled to its faster tiers only after it has run a while.
const WARM_ROUNDS = 14;
// The web view looks a font up the first time a family is asked for in a size and weight, a few
// milliseconds each, and a page of a document asks for dozens. The warm-up asks first for the
// families the engine falls back to (see its font table), plain and bold, in the sizes documents
// mostly use: whole points, and 60 % of 10 pt for indices. About 10 fonts per step.
const WARM_FAMILIES = ["'Noto Sans CJK KR', 'NanumGothic', sans-serif",
  "'Noto Serif CJK KR', 'NanumMyeongjo', serif"];
const WARM_POINTS = [[6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], [17, 18, 19, 20, 22, 24, 26, 28, 30, 32, 36]];
const WARM_FONT_STEPS = WARM_FAMILIES.flatMap((family) => ['', 'bold ']
  .flatMap((weight) => WARM_POINTS.map((points) => points.map((pt) => `${weight}${cssPixels(pt)}px ${family}`))))
  .concat([['', 'bold '].map((weight) => `${weight}16px 'Noto Sans Mono CJK KR', 'NanumGothicCoding', monospace`)]);
const WARM_TEXT = '가나다 한글 漢字 Latin 0123';
// Faces documents often name, asked about ahead: a face the system lacks is left out of the
// pages' family lists, so it costs one look here instead of one per size and weight later.
const WARM_FACES = ['함초롬바탕', '함초롬돋움', '맑은 고딕', '바탕', '돋움', '굴림', '궁서', '바탕체',
  '돋움체', '굴림체', '휴먼명조', '한양신명조', '한양중고딕', '신명조', '중고딕', 'HY헤드라인M',
  'HY견고딕', 'HY신명조', '나눔고딕', '나눔명조', 'Arial', 'Times New Roman'];
const WARM_FACES_PER_STEP = 6;
// A family is there when naming it first changes the width of this text against two unlike
// generic families: a missing one is passed over, and the width is the generic family's own.
const FACE_PROBE_TEXT = 'Hamburgefonstiv 0123 가나다 漢字';
const FACE_PROBE_FALLBACKS = ['monospace', 'serif'];

// Points as the engine writes them in pixels: to the hundredth.
function cssPixels(points) {
  return Math.round((points * 400) / 3) / 100;
}

const textMeasure = { context: null, font: '' };

// The engine takes its glyph widths from the web view, so pages are set in the fonts they show in.
// The canvas is in the document (in its head, never drawn) so that it measures in the page's
// language, as the pages are drawn: the web view keeps fonts apart by language, and a font
// measured in another language would be looked up again to draw. Made with the view, so that
// the page holds it from the start.
function createTextMeasure() {
  const canvas = document.createElement('canvas');
  document.head.append(canvas);
  textMeasure.context = canvas.getContext('2d');
}

function measureTextWidth(font, text) {
  if (font !== textMeasure.font) {
    textMeasure.context.font = font;
    textMeasure.font = font;
  }
  return textMeasure.context.measureText(text).width;
}

function probeFace(name) {
  // Engine face names carry no quotes or backslashes; anything else stays within the quotes.
  return FACE_PROBE_FALLBACKS.some((fallback) => measureTextWidth(`16px '${name}', ${fallback}`, FACE_PROBE_TEXT)
    !== measureTextWidth(`16px ${fallback}`, FACE_PROBE_TEXT));
}

// The page's storage, where the web view keeps it across runs; null where it refuses.
function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Asked by the engine once per face name and document. Made with the view.
let faceMemory = null;
// The faces the document being shown asked about.
let facesOfShown = new Set();
function fontFamilyAvailable(name) {
  facesOfShown.add(name);
  return faceMemory.available(name);
}

// Each page in a sheet of its own size, drawn only when it nears the view: the sheet's box takes
// its size from the page's proportions, not from what it holds, so pages not drawn yet stand
// exactly where they will be. A page far from the view (FAR_PAGE) keeps its drawing out of the
// layout altogether: the web view works out the style of every element it lays out or skips, about
// 40 µs a run of text, which made six pages of a long document cost 25–50 ms in the frame that
// shows them. Returns the sheets that wait to be drawn.
const FAR_PAGE = 'hwp-far';
function framePages(fragment) {
  const far = [];
  for (const svg of [...fragment.children]) {
    const page = document.createElement('div');
    page.className = 'hwp-page';
    const width = Number.parseFloat(svg.getAttribute('width'));
    const height = Number.parseFloat(svg.getAttribute('height'));
    if (width > 0 && height > 0) {
      page.style.width = `min(100%, ${width}px)`;
      page.style.aspectRatio = `${width} / ${height}`;
      page.style.contentVisibility = 'auto';
      page.classList.add(FAR_PAGE);
      far.push(page);
    }
    svg.replaceWith(page);
    page.append(svg);
  }
  return far;
}

// How far around the view pages are drawn ahead of the reader when it moves, in heights of the
// view (pages that come in are drawn only where they are in view, so that the first frame holds no
// more than it shows), and how many pages are drawn at a time once every page is in and the page
// is idle.
const NEAR_VIEWS = 1;
const PAGES_PER_IDLE_STEP = 2;

// The sheets of a document waiting to be drawn, in document order. Those in the view are drawn at
// once when they come in, those near it whenever the view moves, and the rest a few at a time when
// the page is idle, so that every page ends up drawn (for selecting and copying the whole document).
function createPageDrawing(scroller) {
  const far = [];
  const draw = (page) => page.classList.remove(FAR_PAGE);

  function drawNearView(views = NEAR_VIEWS) {
    if (far.length === 0) return;
    const view = scroller.getBoundingClientRect();
    const top = view.top - view.height * views;
    const bottom = view.bottom + view.height * views;
    // Sheets stand one below the other: the first one reaching into the band, then those after.
    let first = 0;
    let last = far.length;
    while (first < last) {
      const middle = (first + last) >> 1;
      if (far[middle].getBoundingClientRect().bottom < top) first = middle + 1;
      else last = middle;
    }
    let end = first;
    while (end < far.length && far[end].getBoundingClientRect().top <= bottom) draw(far[end++]);
    far.splice(first, end - first);
  }

  return {
    add(pages) {
      far.push(...pages);
      drawNearView(0);
    },
    drawNearView,
    // Draws the next few waiting pages; false once none waits.
    drawSome() {
      far.splice(0, PAGES_PER_IDLE_STEP).forEach(draw);
      return far.length > 0;
    },
    // The document left the view: its pages are let go.
    stop() {
      far.length = 0;
    },
  };
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

// How far the warm-up got, on the page element for whoever looks (the tests): "warming", then
// "warm", "failed" or "skipped" (a reader's document came first).
function markWarmUp(stage) {
  document.documentElement.dataset.hwpEngine = stage;
}

export function createHwpView(ctx) {
  const { el, state } = ctx;
  if (!textMeasure.context) createTextMeasure();
  faceMemory ??= createFaceMemory(pageStorage(), probeFace);
  // The pages of the document shown last. A move of the view draws the pages it nears in the
  // same frame: scroll and resize events come before the frame's layout.
  let pageDrawing = null;
  const drawNearView = () => pageDrawing?.drawNearView(NEAR_VIEWS);
  el.scroller.addEventListener('scroll', drawNearView, { passive: true });
  window.addEventListener('resize', drawNearView);
  let engineReady = null;
  // Set by the first load of a reader's document: from then on the engine warms up on its own.
  let documentRequested = false;
  let warmUpStarted = false;
  const sanitizePages = createSvgSanitizer(DOMPurify, window);

  // Loaded with the first HWP document and kept for the page's life; a failure stays a failure.
  // That is the module's import and initialisation only: an engine instance that breaks while it
  // reads or lays out one document is replaced by the module itself (engine.ready()).
  function ensureEngine() {
    if (engineReady) return engineReady;
    engineReady = (async () => {
      window.measureTextWidth = measureTextWidth;
      window.fontFamilyAvailable = fontFamilyAvailable;
      const engine = await import(HWP_ENGINE_MODULE);
      await engine.init(new URL(HWP_ENGINE_WASM, document.baseURI).href);
      return engine;
    })();
    return engineReady;
  }

  // The warm-up document in two steps, its reading and layout, then its page drawn and sanitised
  // into a node that never joins the page: the engine's first runs are slow. Each step is one
  // synchronous call, so nothing else runs on the engine meanwhile.
  let warmDoc = null;
  async function openWarmDocument(short) {
    const engine = await engineReady;
    warmDoc = new engine.HwpDocument(warmDocumentBytes({ short }));
  }

  function drawWarmDocument() {
    try {
      let svg = '';
      for (let i = 0; i < warmDoc.pageCount; i += 1) svg += warmDoc.renderPageSvg(i);
      if (!sanitizePages(svg).querySelector('svg text')) throw new Error('the warm-up page has no text');
    } finally {
      freeWarmDocument();
    }
  }

  function freeWarmDocument() {
    warmDoc?.free();
    warmDoc = null;
  }

  // Brings the engine up while the page is idle, in small steps, so that the reader's first HWP
  // document finds it compiled, its code warm and its fonts loaded. A reader's HWP document that
  // comes meanwhile goes first: the warm-up stops at its next step. Each step waits for
  // `idleAndFree()`: an idle moment when no other document is being opened or worked on. Its own
  // failures are logged only; the engine's initialisation is shared with the reader's open, but
  // one that failed here is tried again by that open.
  async function warmUp(idleAndFree) {
    if (warmUpStarted || documentRequested) return;
    warmUpStarted = true;
    markWarmUp('warming');
    const steps = [
      async () => {
        const started = ensureEngine();
        try {
          await started;
        } catch (err) {
          if (engineReady === started && !documentRequested) engineReady = null;
          throw err;
        }
      },
      async () => (await engineReady).ready(),
      // Fonts before the first layout, which would otherwise load them all in one long step.
      ...WARM_FONT_STEPS.map((fonts) => () => fonts.forEach((font) => measureTextWidth(font, WARM_TEXT))),
      ...Array.from({ length: Math.ceil(WARM_FACES.length / WARM_FACES_PER_STEP) }, (_, step) => () => WARM_FACES
        .slice(step * WARM_FACES_PER_STEP, (step + 1) * WARM_FACES_PER_STEP).forEach((name) => faceMemory.check(name))),
      // A short document first: the engine's code runs slowly until it has been compiled.
      ...Array.from({ length: WARM_ROUNDS }, (_, round) => [() => openWarmDocument(round < 2), drawWarmDocument])
        .flat(),
    ];
    try {
      for (const step of steps) {
        await idleAndFree();
        if (documentRequested) {
          freeWarmDocument();
          markWarmUp('skipped');
          return;
        }
        await step();
      }
      markWarmUp('warm');
    } catch (err) {
      freeWarmDocument();
      markWarmUp('failed');
      console.warn('HWP engine warm-up:', err instanceof Error ? err.message : describeFailure(err));
    }
  }

  // Brings the container to `top` as pages arrive. Until it is reached (or the reader takes over,
  // or every page is in) no offset is reported: a position clamped to the pages inserted so far
  // would otherwise overwrite the saved one.
  function holdPosition(generation, top) {
    let active = true;
    const inputOptions = { capture: true, passive: true };
    const finish = () => {
      if (!active) return;
      active = false;
      for (const type of ctx.USER_INPUT_EVENTS) window.removeEventListener(type, finish, inputOptions);
      if (state.restorePending === generation) state.restorePending = null;
      if (state.anchorGeneration === generation) ctx.scrollReports.call();
    };
    for (const type of ctx.USER_INPUT_EVENTS) window.addEventListener(type, finish, inputOptions);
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

  // Faces answered from the memory are measured again once the page is idle. Where an answer was
  // wrong (a font installed or removed since it was remembered), the document on screen is drawn
  // again if it asked about that face.
  let checkingFaces = false;
  async function checkRememberedFaces() {
    if (checkingFaces) return;
    checkingFaces = true;
    try {
      for (let names = faceMemory.pending(); names.length > 0; names = faceMemory.pending()) {
        await ctx.whenIdleAndFree();
        const wrong = names.slice(0, WARM_FACES_PER_STEP).filter((name) => faceMemory.check(name));
        if (wrong.some((name) => facesOfShown.has(name)) && state.currentPath !== null && isHwp(state.currentPath)) {
          ctx.reloadCurrent();
        }
      }
    } finally {
      checkingFaces = false;
    }
  }

  async function drawRestWhenIdle(drawing, superseded) {
    do {
      await ctx.whenIdleAndFree();
      if (superseded()) {
        drawing.stop();
        return;
      }
    } while (drawing.drawSome());
  }

  function showOpening() {
    ctx.showContent();
    el.content.className = 'markdown-body hwp-mode';
    el.content.textContent = OPENING_TEXT;
    state.linkTargets = new WeakMap();
  }

  return {
    warmUp,

    // The host's saved offset and the parsed document. The view on screen stays until the pages
    // come, but for a short notice when the load takes a while.
    async load(path, opts, current) {
      documentRequested = true;
      const notice = setTimeout(() => {
        if (current()) showOpening();
      }, OPENING_NOTICE_DELAY);
      try {
        const saved = await ctx.invoke('open_binary', { path });
        const engine = await ensureEngine();
        await engine.ready();
        const res = await fetch(ctx.host.convertFileSrc(path));
        if (!res.ok) throw new Error(`파일을 가져오지 못했습니다 (HTTP ${res.status})`);
        const bytes = new Uint8Array(await res.arrayBuffer());
        // An overtaken load is not parsed at all.
        if (!current()) return { saved, doc: null };
        facesOfShown = new Set();
        return { saved, doc: new engine.HwpDocument(bytes) };
      } finally {
        clearTimeout(notice);
      }
    },

    async show(path, { saved, doc }, { forcedScroll = null }, current) {
      state.anchorGeneration += 1;
      const generation = state.anchorGeneration;
      const superseded = () => !current() || state.anchorGeneration !== generation;
      let position = null;
      let drawing = null;
      try {
        const pageCount = doc.pageCount;
        if (pageCount === 0) throw new Error('쪽이 없는 문서입니다');
        el.content.className = 'markdown-body hwp-mode';
        el.content.replaceChildren();
        ctx.showContent();
        state.currentPath = path;
        ctx.setTitle(fileNameOf(path));
        ctx.focusDocument();
        position = holdPosition(generation, forcedScroll ?? (saved || 0));
        drawing = createPageDrawing(el.scroller);
        pageDrawing = drawing;
        for (let first = 0; first < pageCount; first += HWP_CHUNK) {
          let svg = '';
          for (let i = first; i < Math.min(first + HWP_CHUNK, pageCount); i += 1) svg += doc.renderPageSvg(i);
          if (superseded()) return;
          const pages = sanitizePages(svg);
          const far = framePages(pages);
          el.content.append(pages);
          drawing.add(far);
          // Only once pages are in place can the offset take effect.
          requestAnimationFrame(position.apply);
          // The first pages get their frame before more work is queued: a zero-delay timer alone
          // may run ahead of the paint.
          if (first === 0) await nextFrame();
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
        requestAnimationFrame(() => {
          position.apply();
          position.finish();
        });
        checkRememberedFaces();
        drawRestWhenIdle(drawing, superseded);
      } catch (err) {
        position?.finish();
        if (!superseded()) throw err;
      } finally {
        // A superseded load lets go of its position hold and its pages at once.
        if (superseded()) {
          position?.finish();
          drawing?.stop();
        }
        doc.free();
      }
    },

    fail(err) {
      state.currentPath = null;
      const heading = document.createElement('h2');
      heading.textContent = HWP_ERROR_HEADING;
      heading.style.color = ctx.ERROR_COLOUR;
      const detail = document.createElement('pre');
      // The message alone: engine and fetch failures are worded for the reader.
      detail.textContent = err instanceof Error ? err.message : describeFailure(err);
      el.content.className = 'markdown-body hwp-mode';
      el.content.replaceChildren(heading, detail);
      state.linkTargets = new WeakMap();
      ctx.showContent();
    },

    discard(loaded) {
      loaded?.doc?.free();
    },
  };
}
