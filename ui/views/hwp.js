// The HWP view: the document's bytes through the engine, its pages inserted as SVG a few at a time,
// and the remembered position held while pages arrive.
import { describeFailure, fileNameOf } from '../core.js';
import { createSvgSanitizer } from './svg_profile.js';

const HWP_CHUNK = 6;
const HWP_ENGINE_MODULE = '../vendor/hwp/lumadoc_hwp.js';
const HWP_ENGINE_WASM = 'vendor/hwp/lumadoc_hwp.wasm';
const HWP_ERROR_HEADING = '한글 문서를 열 수 없습니다';
const OPENING_TEXT = '한글 문서를 여는 중…';
// A load that is quick, or that a newer open overtakes at once, never replaces what is on screen.
const OPENING_NOTICE_DELAY = 150;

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

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

export function createHwpView(ctx) {
  const { el, state } = ctx;
  let engineReady = null;
  const sanitizePages = createSvgSanitizer(DOMPurify, window);

  // Loaded with the first HWP document and kept for the page's life; a failure stays a failure.
  // That is the module's import and initialisation only: an engine instance that breaks while it
  // reads or lays out one document is replaced by the module itself (engine.ready()).
  function ensureEngine() {
    if (engineReady) return engineReady;
    engineReady = (async () => {
      window.measureTextWidth = measureTextWidth;
      const engine = await import(HWP_ENGINE_MODULE);
      await engine.init(new URL(HWP_ENGINE_WASM, document.baseURI).href);
      return engine;
    })();
    return engineReady;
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

  function showOpening() {
    ctx.showContent();
    el.content.className = 'markdown-body hwp-mode';
    el.content.textContent = OPENING_TEXT;
    state.linkTargets = new WeakMap();
  }

  return {
    // The host's saved offset and the parsed document. The view on screen stays until the pages
    // come, but for a short notice when the load takes a while.
    async load(path, opts, current) {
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
        for (let first = 0; first < pageCount; first += HWP_CHUNK) {
          let svg = '';
          for (let i = first; i < Math.min(first + HWP_CHUNK, pageCount); i += 1) svg += doc.renderPageSvg(i);
          if (superseded()) return;
          el.content.append(sanitizePages(svg));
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
      } catch (err) {
        position?.finish();
        if (!superseded()) throw err;
      } finally {
        // A superseded load lets go of its position hold at once.
        if (superseded()) position?.finish();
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
