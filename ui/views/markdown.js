// The Markdown view: the host's decoded text through marked and DOMPurify into the document card,
// with heading anchors, references that point next to the document, and the reading position.
import {
  safeDecode,
  hasScheme,
  resolveRelative,
  slugify,
  nextUniqueId,
  splitFrontMatter,
  frontMatterHtml,
  matchIdIgnoringCase,
  isWithinFolder,
  createDocumentPieces,
} from '../core.js';
import { mayHaveShortcodes } from '../markdown_extras.js';
import { createMarkdownExtras, wireHeadingLinks } from './markdown_extras.js';

// Tags no document brings into the page: a style sheet reaches the page's own title bar, and a
// form submits to the page itself, which restarts it on the start-up document.
const SANITIZE = { RETURN_DOM_FRAGMENT: true, FORBID_TAGS: ['style', 'form'] };
const PIECE_CLASS = 'md-piece';
// The first piece fills a screen; after it, larger pieces mean fewer frames for the rest.
const FIRST_PIECE_SIZE = 8 * 1024;
const LATER_PIECE_SIZE = 16 * 1024;

export function createMarkdownView(ctx) {
  const { el, state } = ctx;
  // Slugs that a shell id took, with the id their heading got instead: "#content" still leads to
  // the heading "Content".
  let reservedAliases = new Map();
  const extras = createMarkdownExtras({ logFailure: ctx.logFailure, scroller: el.scroller });
  wireHeadingLinks(el.content, () => state.currentPath, ctx.logFailure);

  // GitHub's looks that marked's plain HTML lacks: task-list items without bullets, and wide tables
  // that scroll inside the card instead of pushing the whole view sideways.
  function decorate(root) {
    for (const box of root.querySelectorAll('li input[type="checkbox"]')) {
      const item = box.closest('li');
      const holder = box.parentElement;
      const inFirstParagraph = holder.tagName === 'P' && holder === item.firstElementChild;
      if (holder !== item && !inFirstParagraph) continue;
      const before = box.previousSibling;
      if (before && !(before.nodeType === Node.TEXT_NODE && before.textContent.trim() === '')) continue;
      item.classList.add('task-list-item');
      item.parentElement?.classList.add('contains-task-list');
    }
    for (const table of root.querySelectorAll('table')) {
      const wrap = table.ownerDocument.createElement('div');
      wrap.className = 'table-wrap';
      table.replaceWith(wrap);
      wrap.append(table);
    }
  }

  // Relative references would otherwise be requested from the page's own origin, which answers
  // a document path with the index page and so drops the document on a click. Gives the paths of
  // pictures outside the document's folder, whose images wait for the host to admit them.
  function rewriteReferences(root, dir) {
    const outside = [];
    for (const img of root.querySelectorAll('img[src]')) {
      try {
        const src = img.getAttribute('src');
        if (src === '' || hasScheme(src)) continue;
        const { path } = resolveRelative(dir, src);
        const url = ctx.host.convertFileSrc(path);
        if (isWithinFolder(path, dir)) {
          img.setAttribute('src', url);
        } else {
          img.removeAttribute('src');
          state.pendingImages.set(img, url);
          outside.push(path);
        }
      } catch {
        // This image stays as it was; the others and the rendering go on.
      }
    }
    for (const link of root.querySelectorAll('a[href]')) {
      try {
        const href = link.getAttribute('href');
        if (href === '' || href.startsWith('#') || hasScheme(href)) continue;
        const { path, fragment } = resolveRelative(dir, href);
        state.linkTargets.set(link, { path, fragment });
      } catch {
        // Left to the web view, like a link that was never rewritten.
      }
    }
    return outside;
  }

  function releasePendingImages() {
    for (const img of el.content.querySelectorAll('img:not([src])')) {
      const url = state.pendingImages.get(img);
      if (url === undefined) continue;
      state.pendingImages.delete(img);
      img.setAttribute('src', url);
    }
  }

  // The element an in-document anchor names: its exact id (as written, or percent-decoded), the
  // heading that a shell id displaced, else an id that differs only in letter case.
  function findAnchor(decoded, raw = decoded) {
    const byId = (id) => el.content.querySelector(`[id="${CSS.escape(id)}"]`);
    const exact = byId(decoded) ?? byId(raw);
    if (exact) return exact;
    const alias = reservedAliases.get(decoded) ?? reservedAliases.get(decoded.toLowerCase());
    if (alias) return byId(alias);
    const ids = [...el.content.querySelectorAll('[id]')].map((node) => node.id);
    const match = matchIdIgnoringCase(ids, decoded);
    return match === null ? null : byId(match);
  }

  function scrollActionFor(fragment, forcedScroll, saved) {
    const target = fragment ? findAnchor(fragment) : null;
    if (target) return () => target.scrollIntoView({ block: 'start', behavior: 'instant' });
    const top = forcedScroll ?? (saved || 0);
    return () => el.scroller.scrollTo({ left: 0, top, behavior: 'instant' });
  }

  // Cleans one piece of generated HTML and makes it ready for the page: ids, GitHub's looks,
  // references next to the document. Gives the pictures outside the document's folder.
  function preparePiece(html, job, { notes = false } = {}) {
    // Cleaned in an inert document, so that images load only once their sources are rewritten.
    const tree = DOMPurify.sanitize(html, SANITIZE);
    for (const node of tree.querySelectorAll('[id]')) {
      if (ctx.shellIds.has(node.id)) {
        node.removeAttribute('id');
        continue;
      }
      job.usedIds.add(node.id);
      // Footnote ids are settled at the end, with the headings'.
      if (notes || (job.footnotes && node.hasAttribute('data-footnote-ref'))) job.notes.push(node);
    }
    for (const heading of tree.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
      if (heading.id) continue;
      const slug = slugify(heading.textContent);
      if (!slug) continue;
      heading.id = nextUniqueId(slug, job.usedIds);
      job.headings.push(heading);
      if (ctx.shellIds.has(slug) && !reservedAliases.has(slug)) reservedAliases.set(slug, heading.id);
    }
    decorate(tree);
    // The folder is empty for a bare file name, which the host read from its working directory;
    // resolving against the empty folder keeps references relative to that same directory.
    const outside = rewriteReferences(tree, job.dir);
    return { tree, outside };
  }

  // Ids given while pieces arrived could not count elements of later pieces with ids of their
  // own; once all are in, footnotes and headings get exactly the ids a single pass over the whole
  // would: every other id first, then the footnotes' (named after their labels), then headings.
  function settleIds(job) {
    const ours = new Set([...job.headings, ...job.notes]);
    const used = new Set(ctx.shellIds);
    for (const node of el.content.querySelectorAll('[id]')) if (!ours.has(node)) used.add(node.id);
    const renamed = new Map();
    for (const node of job.notes) {
      const id = nextUniqueId(node.id, used);
      if (node.id !== id) {
        renamed.set(node.id, id);
        node.id = id;
      }
    }
    if (renamed.size > 0) {
      for (const link of el.content.querySelectorAll('a[data-footnote-ref], a[data-footnote-backref]')) {
        const target = renamed.get(link.getAttribute('href').slice(1));
        if (target) link.setAttribute('href', `#${target}`);
        const described = renamed.get(link.getAttribute('aria-describedby'));
        if (described) link.setAttribute('aria-describedby', described);
      }
    }
    const aliases = new Map();
    for (const heading of job.headings) {
      const slug = slugify(heading.textContent);
      const id = nextUniqueId(slug, used);
      if (heading.id !== id) heading.id = id;
      if (ctx.shellIds.has(slug) && !aliases.has(slug)) aliases.set(slug, id);
    }
    reservedAliases = aliases;
  }

  const yieldToFrame = () => new Promise((resolve) => setTimeout(resolve, 0));

  // Each piece contains its own layout and painting: without that, every piece added makes the
  // engine lay out the pieces before it again, and a long document takes quadratic time. A piece
  // is its own formatting context, so the margins that meet at its edges no longer collapse; the
  // later piece gives back the smaller of the two, which leaves the gap the blocks had in one flow.
  // (Letting the engine skip off-screen pieces altogether breaks hit testing in this web view:
  // links in them could not be clicked.)
  function settlePiece(piece, previous) {
    if (previous) {
      const before = previous.lastElementChild;
      const after = piece.firstElementChild;
      if (before && after) {
        const bottom = parseFloat(getComputedStyle(before).marginBottom) || 0;
        const top = parseFloat(getComputedStyle(after).marginTop) || 0;
        const overlap = Math.min(bottom, top);
        if (overlap > 0) piece.style.marginTop = `${-overlap}px`;
      }
    }
  }

  // The document goes in piece by piece: the first screen first, the rest between frames, so the
  // window stays responsive however long the document is. The place to show (an anchor, a forced
  // or saved offset) is applied as soon as the pieces reach it; until then no offset is reported.
  async function renderProgressively(path, doc, { fragment = '', forcedScroll = null } = {}, current = () => true) {
    const front = splitFrontMatter(doc.content);
    const source = (front ? front.body : doc.content).replace(/\r\n?/g, '\n');
    const alive = () => current() && state.currentPath === path;

    state.linkTargets = new WeakMap();
    state.pendingImages = new WeakMap();
    reservedAliases = new Map();
    extras.reset();
    state.anchorGeneration += 1;
    const generation = state.anchorGeneration;
    state.restorePending = generation;
    const offset = forcedScroll ?? (doc.scroll || 0);

    // Emoji names are looked up while pieces are turned into HTML, so they come first.
    const emoji = mayHaveShortcodes(source) ? await extras.emoji() : null;
    if (!alive()) return;
    const { pieces, needs, notesHtml, footnotes } = createDocumentPieces(marked, source, FIRST_PIECE_SIZE, {
      emoji,
      render: extras.render,
    });
    const job = { dir: doc.dir ?? '', usedIds: new Set(ctx.shellIds), headings: [], notes: [], footnotes };

    let placed = false;
    let first = true;
    let pendingHtml = '';
    const outsideImages = [];

    let lastPiece = null;
    const insert = (html, options) => {
      const { tree, outside } = preparePiece(html, job, options);
      outsideImages.push(...outside);
      const piece = document.createElement('div');
      piece.className = PIECE_CLASS;
      piece.append(tree);
      if (first) {
        el.content.replaceChildren(piece);
        el.content.className = 'markdown-body';
        ctx.showContent();
        ctx.setTitle(doc.name);
        ctx.focusDocument();
        first = false;
        pieces.setPieceSize(LATER_PIECE_SIZE);
      } else {
        el.content.append(piece);
      }
      settlePiece(piece, lastPiece);
      lastPiece = piece;
    };
    const releaseOutside = () => {
      if (outsideImages.length === 0) return;
      const paths = outsideImages.splice(0);
      // Pictures above the document's folder are admitted one by one; a refused one shows broken.
      ctx.invoke('allow_asset_images', { paths })
        .catch((err) => ctx.logFailure('allow_asset_images', err))
        .finally(releasePendingImages);
    };
    // Whether the pieces in the page reach the place to show.
    const reached = (done) => {
      if (done) return true;
      if (fragment) return findAnchor(fragment) !== null;
      return el.scroller.scrollHeight - el.scroller.clientHeight >= offset;
    };
    // A reader who scrolls or clicks before the place is reached has taken over.
    const inputOptions = { capture: true, passive: true };
    const takeOver = () => {
      if (!placed && state.restorePending === generation) state.restorePending = null;
      placed = true;
      stopWatchingInput();
    };
    const stopWatchingInput = () => {
      for (const type of ctx.USER_INPUT_EVENTS) window.removeEventListener(type, takeOver, inputOptions);
    };
    for (const type of ctx.USER_INPUT_EVENTS) window.addEventListener(type, takeOver, inputOptions);
    const place = () => {
      placed = true;
      stopWatchingInput();
      const action = scrollActionFor(fragment, forcedScroll, doc.scroll);
      // Only in the next frame has layout settled so that an offset takes effect.
      requestAnimationFrame(() => {
        if (state.anchorGeneration !== generation) return;
        state.restorePending = null;
        action();
        ctx.keepAnchoredWhileImagesLoad(action);
        // The position now belongs to this document; a forced offset is filed under its new key.
        ctx.scrollReports.call();
      });
    };

    if (front) pendingHtml = frontMatterHtml(front.entries);
    // Diagrams are drawn as their piece comes in, before the next: the place to show is found in
    // a layout that no longer changes above it.
    const drawDiagrams = () => (needs.mermaid && lastPiece ? extras.drawDiagrams(lastPiece, job.usedIds, alive) : null);
    const step = async () => {
      const started = performance.now();
      // The first piece alone, so that the first screen is painted as early as it can be.
      const budget = first ? 0 : 25;
      do {
        pieces.lex();
        // Math met for the first time is loaded before the piece is turned into HTML.
        const loading = extras.load(needs);
        if (loading) {
          await loading;
          if (!alive()) return false;
        }
        const { html, done } = pieces.parse();
        pendingHtml += html;
        if (pendingHtml !== '' || done) {
          if (pendingHtml !== '' || first) {
            insert(pendingHtml);
            if (needs.code) extras.watchCode(lastPiece);
            const drawing = drawDiagrams();
            if (drawing) await drawing;
          }
          pendingHtml = '';
        }
        if (done) {
          const notes = notesHtml();
          if (notes !== '') insert(notes, { notes: true });
          return true;
        }
      } while (performance.now() - started < budget);
      return false;
    };

    for (;;) {
      if (!alive()) {
        stopWatchingInput();
        return;
      }
      const done = await step();
      if (!alive()) continue;
      releaseOutside();
      if (!placed && !first && reached(done)) place();
      if (done) break;
      await yieldToFrame();
    }
    settleIds(job);
    if (!placed) place();
  }
  return {
    load: (path) => ctx.invoke('read_markdown', { path }),
    show(path, doc, opts, current) {
      state.currentPath = path;
      return renderProgressively(path, doc, opts, current);
    },
    fail: (err) => ctx.showError(err),
    // Korean anchors often arrive percent-encoded in href and then don't match the id.
    anchorFor: (raw) => findAnchor(safeDecode(raw), raw),
  };
}
