// The Markdown view: the host's decoded text through marked and the sanitiser into the document
// card, with heading anchors, references that point next to the document, and the reading position.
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
  compactHtml,
  expandHtml,
} from '../core.js';
import { mayHaveShortcodes } from '../markdown_extras.js';
import { createMarkdownExtras, wireHeadingLinks } from './markdown_extras.js';
import { createMarkdownSanitizer } from './markdown_sanitizer.js';

// Tags no document brings into the page: a style sheet reaches the page's own title bar, and a
// form submits to the page itself, which restarts it on the start-up document.
const SANITIZE = { RETURN_DOM_FRAGMENT: true, FORBID_TAGS: ['style', 'form'] };
const PIECE_CLASS = 'md-piece';
// Pieces go into groups of this many: the web view lays a block's children out one after the
// other whenever one of them changes, so in one block each piece added to a long document cost a
// walk over all the pieces before it (18 ms a layout at 870 pieces, at least one layout a piece).
const PIECES_PER_GROUP = 32;
const GROUP_CLASS = 'md-group';
// The first piece fills a screen; after it, somewhat larger pieces mean fewer steps for the rest.
// Input is handled between any two pieces, and the page is painted before another piece would
// make the frame longer than FRAME_BUDGET_MS (judged by what the last one cost, its layout
// included). A 12 KB piece costs 40-80 ms here; 16 KB ones made some frames longer than 100 ms,
// 8 KB ones made a long document take a fifth longer. The sizes are fixed, not fitted to how fast
// the pieces go: the web view lays a document out a little differently (about 1/64 px a piece
// boundary) depending on where it is cut, and cutting it the same way every time keeps a place
// saved deep in it on the same text after a restart.
const FIRST_PIECE_SIZE = 8 * 1024;
const LATER_PIECE_SIZE = 12 * 1024;
const FRAME_BUDGET_MS = 80;
// Documents up to this size stay whole in the page. Beyond it, only the pieces around the visible
// part keep their elements; the others keep their measured height and their HTML, and come back
// when the reader nears them: a 10 MB document whole in the page takes gigabytes.
const PARK_ABOVE_CHARS = 512 * 1024;
// In viewport heights: pieces this near the visible part are in the page; pieces farther than
// the second figure are parked (the gap keeps a piece from flapping at the edge).
const LIVE_MARGIN = 1.5;
const PARK_MARGIN = 3;
// Up to this size, once the place to show is on screen, pieces far below it come in with an
// estimated height and are laid out later (a 1 MB document is whole in about 2 s, not 3.3). Each
// such piece is turned into elements twice, and longer documents grew the page past 800 MB while
// the estimates were being laid out; they are laid out as they come.
const ESTIMATE_UP_TO_CHARS = 2 * 1024 * 1024;
// What the warm-up renders: every common kind of block, with Hangul and code in running text and
// in a table, so that the fonts a document's first screen uses are loaded and marked's code has
// run. Written here, not read from anywhere: it is part of the page.
const WARM_MARKDOWN = Array.from({ length: 4 }, (_, i) => `## 준비 ${i}

Text with **strong**, *emphasis*, ~~struck~~, \`code\` and a [link](#warm-${i}). 한국어 문장과 English.

| Key | 이름 | Value |
|---|:---:|---:|
| ${i} | 항목 **${i}** | \`value_${i}\` |
| ${i + 1} | 항목 *${i + 1}* | [x](#x) |

\`\`\`js
const step${i} = (input) => input.map((v) => v * ${i});
\`\`\`

- item ${i}
  1. nested
- [ ] task ${i}

> quoted 인용

---
`).join('\n');

export function createMarkdownView(ctx) {
  const { el, state } = ctx;
  // Slugs that a shell id took, with the id their heading got instead: "#content" still leads to
  // the heading "Content".
  let reservedAliases = new Map();
  // The document in the page: its pieces and how they are kept.
  let currentJob = null;
  const extras = createMarkdownExtras({ logFailure: ctx.logFailure, scroller: el.scroller });
  const sanitize = createMarkdownSanitizer(DOMPurify, window, SANITIZE);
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
  // heading that a shell id displaced, else an id that differs only in letter case. An element in
  // a parked piece brings its piece back.
  function findAnchor(decoded, raw = decoded) {
    const job = currentJob;
    const parking = job?.parking && job.pieces[0]?.element.isConnected;
    const byId = (id) => {
      const found = el.content.querySelector(`[id="${CSS.escape(id)}"]`);
      if (found || !parking) return found;
      const record = pieceWithId(job, id);
      if (!record) return null;
      unpark(job, record);
      return record.element.querySelector(`[id="${CSS.escape(id)}"]`);
    };
    const exact = byId(decoded) ?? byId(raw);
    if (exact) return exact;
    const alias = reservedAliases.get(decoded) ?? reservedAliases.get(decoded.toLowerCase());
    if (alias) return byId(alias);
    const ids = [...el.content.querySelectorAll('[id]')].map((node) => node.id);
    if (parking) {
      pieceWithId(job, '');
      ids.push(...job.idIndex.keys());
    }
    const match = matchIdIgnoringCase(ids, decoded);
    return match === null ? null : byId(match);
  }

  function scrollActionFor(fragment, forcedScroll, saved) {
    // Found again each time: the element may have left with its parked piece meanwhile.
    if (fragment && findAnchor(fragment)) {
      return () => findAnchor(fragment)?.scrollIntoView({ block: 'start', behavior: 'instant' });
    }
    const top = forcedScroll ?? (saved || 0);
    return () => el.scroller.scrollTo({ left: 0, top, behavior: 'instant' });
  }

  // Headings that get an id from their text, in document order; a heading without text gets none.
  const sluggedHeadings = (root) =>
    [...root.querySelectorAll('h1, h2, h3, h4, h5, h6')].filter((h) => !h.id && slugify(h.textContent));

  // Cleans one piece of generated HTML and makes it ready for the page: ids, GitHub's looks,
  // references next to the document. Gives the pictures outside the document's folder. The first
  // time, the piece's ids are written down; a parked piece that comes back gets the same ones.
  // With `idsOnly` (a piece that comes in with an estimated height), its ids are all it gives.
  function preparePiece(record, job, { idsOnly = false } = {}) {
    // Cleaned in an inert document, so that images load only once their sources are rewritten.
    const tree = sanitize(expandHtml(record.html));
    const first = record.headingIds === null;
    record.noteNodes = [];
    for (const node of tree.querySelectorAll('[id]')) {
      if (ctx.shellIds.has(node.id)) {
        node.removeAttribute('id');
        continue;
      }
      // Footnote ids are settled at the end, with the headings'.
      const note = record.notes || (job.footnotes && node.hasAttribute('data-footnote-ref'));
      if (note) record.noteNodes.push(node);
      if (!first) continue;
      job.usedIds.add(node.id);
      (note ? record.noteIds : record.explicitIds).push(node.id);
    }
    if (!first) renameNotes(tree, record, job.renamedNotes);
    const headings = sluggedHeadings(tree);
    if (first) {
      record.slugs = headings.map((heading) => slugify(heading.textContent));
      record.headingIds = record.slugs.map((slug) => {
        const id = nextUniqueId(slug, job.usedIds, job.idCounters);
        if (ctx.shellIds.has(slug) && !reservedAliases.has(slug)) reservedAliases.set(slug, id);
        return id;
      });
    }
    if (idsOnly) return { tree: null, outside: [] };
    headings.forEach((heading, i) => {
      heading.id = record.headingIds[i];
    });
    record.headings = headings;
    decorate(tree);
    // The folder is empty for a bare file name, which the host read from its working directory;
    // resolving against the empty folder keeps references relative to that same directory.
    const outside = rewriteReferences(tree, job.dir);
    return { tree, outside };
  }

  // Gives footnotes the ids they were renamed to, and their links the new targets.
  function renameNotes(root, record, renamed) {
    if (renamed.size === 0) return;
    for (const node of record.noteNodes) {
      const id = renamed.get(node.id);
      if (id) node.id = id;
    }
    for (const link of root.querySelectorAll('a[data-footnote-ref], a[data-footnote-backref]')) {
      const target = renamed.get(link.getAttribute('href')?.slice(1));
      if (target) link.setAttribute('href', `#${target}`);
      const described = renamed.get(link.getAttribute('aria-describedby'));
      if (described) link.setAttribute('aria-describedby', described);
    }
  }

  // Ids given while pieces arrived could not count elements of later pieces with ids of their
  // own; once all are in, footnotes and headings get exactly the ids a single pass over the whole
  // would: every other id first, then the footnotes' (named after their labels), then headings.
  function settleIds(job) {
    const used = new Set(ctx.shellIds);
    for (const record of job.pieces) for (const id of record.explicitIds) used.add(id);
    const counters = new Map();
    const renamed = new Map();
    for (const record of job.pieces) {
      record.noteIds = record.noteIds.map((old) => {
        const id = nextUniqueId(old, used, counters);
        if (id !== old) renamed.set(old, id);
        return id;
      });
    }
    job.renamedNotes = renamed;
    const aliases = new Map();
    for (const record of job.pieces) {
      record.headingIds = record.slugs.map((slug) => {
        const id = nextUniqueId(slug, used, counters);
        if (ctx.shellIds.has(slug) && !aliases.has(slug)) aliases.set(slug, id);
        return id;
      });
      record.headings?.forEach((heading, i) => {
        if (heading.id !== record.headingIds[i]) heading.id = record.headingIds[i];
      });
      if (record.live) renameNotes(record.element, record, renamed);
    }
    reservedAliases = aliases;
    job.idIndex = null;
  }

  // Which piece holds an id, for anchors into parked pieces.
  function pieceWithId(job, id) {
    if (!job.idIndex) {
      job.idIndex = new Map();
      for (const record of job.pieces) {
        for (const known of [...record.explicitIds, ...record.noteIds, ...(record.headingIds ?? [])]) {
          if (!job.idIndex.has(known)) job.idIndex.set(known, record);
        }
      }
    }
    return job.idIndex.get(id) ?? null;
  }

  // A piece far from the visible part gives up its elements and keeps its height; one whose
  // pictures are still loading waits, as its height is not final yet.
  function park(job, record) {
    if (!record.live) return;
    if ([...record.element.querySelectorAll('img')].some((img) => !img.complete || state.pendingImages.has(img))) return;
    const height = record.element.getBoundingClientRect().height;
    record.height = height;
    record.width = el.content.clientWidth;
    record.element.style.height = `${height}px`;
    record.element.replaceChildren();
    record.headings = null;
    record.noteNodes = [];
    record.live = false;
    job.live.delete(record);
  }

  // Brings a parked piece back from its HTML; it is held at its old height while its pictures
  // load, so that what is below it does not move. A piece above the visible part that comes back
  // at another height (the window's width changed since) moves the view by the difference.
  function unpark(job, record) {
    if (record.live) return;
    const { tree, outside } = preparePiece(record, job);
    const element = record.element;
    const next = job.pieces[record.index + 1] ?? null;
    const above = next !== null && element.getBoundingClientRect().bottom <= el.scroller.getBoundingClientRect().top;
    const nextTop = above ? next.element.getBoundingClientRect().top : 0;
    const sameWidth = record.width === el.content.clientWidth;
    element.style.height = '';
    if (sameWidth) element.style.minHeight = `${record.height}px`;
    element.append(tree);
    record.live = true;
    job.live.add(record);
    job.releaseOutside(outside);
    job.decorateLive(element);
    if (record.estimated) {
      record.estimated = false;
      delete element.dataset.estimated;
      job.estimated -= 1;
      readEdges(record);
      joinPieces(job.pieces[record.index - 1], record);
      joinPieces(record, next);
    }
    if (above) {
      // The view moves in whole pixels: the fraction left over is carried to the next move, so
      // that many pieces coming back above the view do not add up to a visible drift.
      const difference = next.element.getBoundingClientRect().top - nextTop + job.scrollRemainder;
      if (difference !== 0) {
        const wanted = el.scroller.scrollTop + difference;
        el.scroller.scrollTop = wanted;
        job.scrollRemainder = wanted - el.scroller.scrollTop;
      }
    }
    const images = [...element.querySelectorAll('img')];
    if (!sameWidth || images.length === 0) {
      element.style.minHeight = '';
      return;
    }
    let waiting = images.length;
    const settled = () => {
      waiting -= 1;
      if (waiting === 0) element.style.minHeight = '';
    };
    for (const img of images) {
      if (img.complete && !state.pendingImages.has(img)) settled();
      else {
        img.addEventListener('load', settled, { once: true });
        img.addEventListener('error', settled, { once: true });
      }
    }
  }

  // Keeps the pieces near the visible part in the page and parks the rest. Only the pieces in the
  // page and those near the view are looked at (found by halving: pieces stand in order), so a
  // document of thousands of pieces costs no more per frame than a short one.
  function updateParking(job) {
    if (!job.parking || !job.pieces[0]?.element.isConnected) return;
    const view = el.scroller.clientHeight;
    const viewTop = el.scroller.getBoundingClientRect().top;
    const distance = (record) => {
      const { top, bottom } = record.element.getBoundingClientRect();
      if (bottom < viewTop) return viewTop - bottom;
      if (top > viewTop + view) return top - viewTop - view;
      return 0;
    };
    // The first piece whose bottom reaches the near zone above the view.
    const reachTop = viewTop - LIVE_MARGIN * view;
    let low = 0;
    let high = job.pieces.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (job.pieces[middle].element.getBoundingClientRect().bottom < reachTop) low = middle + 1;
      else high = middle;
    }
    const near = [];
    for (let i = low; i < job.pieces.length && distance(job.pieces[i]) <= LIVE_MARGIN * view; i++) near.push(job.pieces[i]);
    // Places are read before anything changes, so that layout is done once.
    const far = [...job.live].filter((record) => distance(record) > PARK_MARGIN * view);
    for (const record of far) park(job, record);
    for (const record of near) unpark(job, record);
  }

  // Scrolling, a new width and late pictures decide again which pieces are in the page, once a
  // frame, for as long as this document is the one shown.
  function watchParking(job) {
    let queued = false;
    const schedule = () => {
      if (currentJob !== job || !job.pieces[0]?.element.isConnected) {
        stop();
        return;
      }
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        if (currentJob === job) updateParking(job);
      });
    };
    const resize = new ResizeObserver(schedule);
    const stop = () => {
      el.scroller.removeEventListener('scroll', schedule);
      el.content.removeEventListener('load', schedule, true);
      el.content.removeEventListener('error', schedule, true);
      resize.disconnect();
    };
    el.scroller.addEventListener('scroll', schedule, { passive: true });
    el.content.addEventListener('load', schedule, true);
    el.content.addEventListener('error', schedule, true);
    resize.observe(el.scroller);
  }

  // Resolves once the page has been painted with what is in it: work queued by timers alone runs
  // before the engine gets round to a frame, so several pieces would go into one long frame. A
  // view that draws no frames (hidden) still moves on.
  const afterPaint = () => new Promise((resolve) => {
    let waiting = true;
    const go = () => {
      if (!waiting) return;
      waiting = false;
      setTimeout(resolve, 0);
    };
    requestAnimationFrame(go);
    setTimeout(go, 100);
  });

  // Each piece contains its own layout and painting: without that, every piece added makes the
  // engine lay out the pieces before it again, and a long document takes quadratic time. A piece
  // is its own formatting context, so the margins that meet at its edges no longer collapse; the
  // later piece gives back the smaller of the two, which leaves the gap the blocks had in one flow.
  // (Letting the engine skip off-screen pieces altogether breaks hit testing in this web view:
  // links in them could not be clicked.)
  // The margins are read when a piece first has its elements in the page, so that a piece whose
  // neighbour is parked or not laid out yet is joined to it once both are known.
  function readEdges(record) {
    const first = record.element.firstElementChild;
    const last = record.element.lastElementChild;
    if (record.edges || !first) return;
    record.edges = {
      top: parseFloat(getComputedStyle(first).marginTop) || 0,
      bottom: parseFloat(getComputedStyle(last).marginBottom) || 0,
      // A paragraph cut in two goes on at the next line, as after a line break.
      continued: first.classList.contains('md-continued'),
    };
  }
  function joinPieces(previous, record) {
    if (!previous?.edges || !record?.edges) return;
    const { bottom } = previous.edges;
    const { top, continued } = record.edges;
    const overlap = continued ? bottom + top : Math.min(bottom, top);
    record.element.style.marginTop = overlap > 0 ? `${-overlap}px` : '';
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
    const created = createDocumentPieces(marked, source, FIRST_PIECE_SIZE, { emoji, render: extras.render });
    const { needs, notesHtml, footnotes } = created;
    // Let go of once all is in, with the text: the closures kept for the document's life (parking,
    // pieces coming back) share this scope and would hold both.
    let { pieces } = created;
    const job = {
      dir: doc.dir ?? '',
      usedIds: new Set(ctx.shellIds),
      idCounters: new Map(),
      pieces: [],
      live: new Set(), // the pieces that hold their elements, while parking
      idIndex: null,
      parking: source.length > PARK_ABOVE_CHARS,
      // Whether pieces far below the view may come in with an estimated height.
      mayEstimate: source.length > PARK_ABOVE_CHARS && source.length <= ESTIMATE_UP_TO_CHARS,
      footnotes,
      renamedNotes: new Map(),
      releaseOutside: null,
      estimated: 0, // pieces far below the view whose height is an estimate
      scrollRemainder: 0, // the part of a move of the view that whole pixels left out
      measured: { height: 0, chars: 0 }, // of the pieces laid out as they came, for estimates
      // Highlighting and diagrams of a piece that comes back from parking.
      decorateLive: (element) => {
        if (needs.code) extras.watchCode(element);
        if (needs.mermaid) extras.drawDiagrams(element, job.usedIds, () => alive() && element.isConnected);
      },
    };
    currentJob = job;

    let placed = false;
    // Once the place is shown (or the reader took over), pieces far below the view come in with an
    // estimated height and are laid out when the reader nears them or the page is idle.
    let shown = false;
    let first = true;
    let pendingHtml = '';
    const outsideImages = [];

    let lastRecord = null;
    let group = null;
    const appendPiece = (piece) => {
      if (!group || group.childElementCount >= PIECES_PER_GROUP) {
        group = document.createElement('div');
        group.className = GROUP_CLASS;
        el.content.append(group);
      }
      group.append(piece);
    };
    const insert = (html, { notes = false, later = false } = {}) => {
      const piece = document.createElement('div');
      piece.className = PIECE_CLASS;
      const record = {
        index: job.pieces.length,
        element: piece,
        html,
        notes,
        live: true,
        estimated: false,
        edges: null,
        height: 0,
        width: 0,
        explicitIds: [],
        noteIds: [],
        noteNodes: [],
        slugs: [],
        headingIds: null,
        headings: null,
      };
      const { tree, outside } = preparePiece(record, job, { idsOnly: later });
      // Only a long document's pieces may be parked: they need their HTML kept for coming back
      // (in its compact form: a 10 MB document's HTML is 17 million characters).
      record.html = job.parking ? compactHtml(html) : null;
      outsideImages.push(...outside);
      job.pieces.push(record);
      job.idIndex = null;
      lastRecord = record;
      if (later) {
        // Its ids are known from here on; its elements wait.
        record.live = false;
        record.estimated = true;
        record.headings = null;
        record.noteNodes = [];
        record.width = -1;
        record.height = Math.round(html.length * job.measured.height / job.measured.chars);
        piece.style.height = `${record.height}px`;
        // For whoever looks (the tests): this piece's height is a guess.
        piece.dataset.estimated = '';
        appendPiece(piece);
        job.estimated += 1;
        return record;
      }
      if (job.parking) job.live.add(record);
      piece.append(tree);
      if (first) {
        el.content.replaceChildren();
        appendPiece(piece);
        el.content.className = 'markdown-body';
        // Assistive technology (and anyone waiting for the whole) can tell that more is coming.
        el.content.setAttribute('aria-busy', 'true');
        ctx.showContent();
        ctx.setTitle(doc.name);
        ctx.focusDocument();
        first = false;
        pieces.setPieceSize(LATER_PIECE_SIZE);
      } else {
        appendPiece(piece);
      }
      readEdges(record);
      joinPieces(job.pieces[record.index - 1], record);
      if (job.mayEstimate) {
        job.measured.height += piece.getBoundingClientRect().height;
        job.measured.chars += html.length;
      }
      return record;
    };
    // Diagrams are drawn as their piece comes in, before the next: the place to show is found in
    // a layout that no longer changes above it. Their ids count like any other in the piece.
    const drawDiagrams = async (record) => {
      if (!needs.mermaid) return;
      await extras.drawDiagrams(record.element, job.usedIds, alive);
      for (const node of record.element.querySelectorAll('.mermaid-diagram [id]')) record.explicitIds.push(node.id);
      job.idIndex = null;
    };
    const releaseOutside = (more = []) => {
      outsideImages.push(...more);
      if (outsideImages.length === 0) return;
      const paths = outsideImages.splice(0);
      // Pictures above the document's folder are admitted one by one; a refused one shows broken.
      ctx.invoke('allow_asset_images', { paths })
        .catch((err) => ctx.logFailure('allow_asset_images', err))
        .finally(releasePendingImages);
    };
    job.releaseOutside = releaseOutside;
    if (job.parking) watchParking(job);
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
      shown = true;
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
        shown = true;
        ctx.keepAnchoredWhileImagesLoad(action);
        // The position now belongs to this document; a forced offset is filed under its new key.
        ctx.scrollReports.call();
      });
    };

    // Whether a piece put in now would start more than the parking distance below the view, in a
    // document whose pieces can wait (diagrams are drawn in order, as their ids count).
    const farBelow = () => {
      if (!shown || !job.mayEstimate || needs.mermaid || job.measured.chars === 0) return false;
      const below = lastRecord.element.getBoundingClientRect().bottom - el.scroller.getBoundingClientRect().top;
      return below > (1 + PARK_MARGIN) * el.scroller.clientHeight;
    };
    // While heights above the view are estimates, the offset is not known: it is not reported,
    // unless it must be (the last report before closing or leaving, a reload), when what is above
    // is laid out first.
    const exactOffset = (exact) => {
      if (currentJob === job && estimatesAbove(job, { layOut: exact }) && !exact) return null;
      return Math.round(el.scroller.scrollTop);
    };
    const insertLater = (html, options = {}) => {
      const later = farBelow();
      if (later && state.viewOffset !== exactOffset) state.viewOffset = exactOffset;
      return insert(html, { ...options, later });
    };

    if (front) pendingHtml = frontMatterHtml(front.entries);
    // One piece: a piece's layout, which follows it, costs more than turning it into HTML, so
    // the frame budget below decides whether another piece fits before the page is painted.
    const step = async () => {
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
          const record = insertLater(pendingHtml);
          if (record.live) {
            if (needs.code) extras.watchCode(record.element);
            await drawDiagrams(record);
          }
        }
        pendingHtml = '';
      }
      if (!done) return false;
      const notes = notesHtml();
      if (notes !== '') insertLater(notes, { notes: true });
      return true;
    };

    let frameStarted = performance.now();
    for (;;) {
      if (!alive()) {
        stopWatchingInput();
        if (currentJob === job) el.content.removeAttribute('aria-busy');
        return;
      }
      const wasFirst = first;
      const stepStarted = performance.now();
      const done = await step();
      if (!alive()) continue;
      releaseOutside();
      updateParking(job);
      if (!placed && !first && reached(done)) place();
      if (done) break;
      const now = performance.now();
      if (wasFirst || now - frameStarted + (now - stepStarted) > FRAME_BUDGET_MS) {
        await afterPaint();
        frameStarted = performance.now();
      } else {
        // Input that came meanwhile is handled before the next piece.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    settleIds(job);
    if (!placed) place();
    updateParking(job);
    el.content.removeAttribute('aria-busy');
    pieces = null;
    doc = null;
    await layOutEstimated(job, alive);
    if (state.viewOffset !== exactOffset) return;
    state.viewOffset = null;
    // Reports held back while the offset was not known.
    ctx.scrollReports.call();
  }

  // Lays out, in order and between frames, the pieces that came in with an estimated height, so
  // that the scrollbar and the offsets soon describe the whole document exactly.
  async function layOutEstimated(job, alive) {
    let frameStarted = performance.now();
    for (const record of job.pieces) {
      if (job.estimated === 0 || !alive() || currentJob !== job) return;
      if (!record.estimated) continue;
      const started = performance.now();
      unpark(job, record);
      updateParking(job);
      const now = performance.now();
      if (now - frameStarted + (now - started) > FRAME_BUDGET_MS) {
        await afterPaint();
        frameStarted = performance.now();
      }
    }
  }

  // Whether a piece above the view still has an estimated height. With `layOut`, such pieces are
  // laid out; the view keeps showing what it showed.
  function estimatesAbove(job, { layOut = false } = {}) {
    if (job.estimated === 0) return false;
    const viewTop = el.scroller.getBoundingClientRect().top;
    let found = false;
    for (const record of job.pieces) {
      if (record.element.getBoundingClientRect().top >= viewTop) break;
      if (!record.estimated) continue;
      found = true;
      if (!layOut) break;
      unpark(job, record);
    }
    return found;
  }
  // The first document of a session paid for what the web view does only once: marked's code
  // running cold and the first use of the card's fonts (Hangul, monospace) and table styles, over
  // 100 ms together. A small document is rendered once, laid out off screen and taken away, while
  // the page is idle: each step waits for `idleAndFree()`, an idle moment when no document is
  // being opened or worked on. How far it got is on the page element for whoever looks (the
  // tests): "warming", then "warm" or "failed".
  let warmedUp = false;
  async function warmUp(idleAndFree) {
    if (warmedUp) return;
    warmedUp = true;
    document.documentElement.dataset.markdownWarm = 'warming';
    try {
      await idleAndFree();
      const { pieces } = createDocumentPieces(marked, WARM_MARKDOWN, WARM_MARKDOWN.length, { render: extras.render });
      let html = '';
      for (let done = false; !done;) {
        const next = pieces.next();
        html += next.html;
        done = next.done;
      }
      const tree = sanitize(html);
      decorate(tree);
      await idleAndFree();
      const box = document.createElement('div');
      box.className = 'markdown-body';
      box.setAttribute('aria-hidden', 'true');
      box.style.cssText = 'position: fixed; left: -100000px; top: 0; visibility: hidden; pointer-events: none;';
      box.append(tree);
      document.body.append(box);
      try {
        void box.offsetHeight;
      } finally {
        box.remove();
      }
      document.documentElement.dataset.markdownWarm = 'warm';
    } catch (err) {
      document.documentElement.dataset.markdownWarm = 'failed';
      console.warn('Markdown warm-up:', err instanceof Error ? err.message : String(err));
    }
  }

  return {
    warmUp,
    load: (path) => ctx.invoke('read_markdown', { path }),
    show(path, doc, opts, current) {
      state.currentPath = path;
      return renderProgressively(path, doc, opts, current);
    },
    fail: (err) => ctx.showError(err),
    // Whether a long document (one kept in the page piece by piece) is on screen: background work
    // that would hold memory for its own sake waits meanwhile.
    holdsLongDocument: () => Boolean(currentJob?.parking && currentJob.pieces[0]?.element.isConnected),
    // Korean anchors often arrive percent-encoded in href and then don't match the id.
    anchorFor: (raw) => findAnchor(safeDecode(raw), raw),
  };
}
