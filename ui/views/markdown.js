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
} from '../core.js';

// Tags no document brings into the page: a style sheet reaches the page's own title bar, and a
// form submits to the page itself, which restarts it on the start-up document.
const SANITIZE = { RETURN_DOM_FRAGMENT: true, FORBID_TAGS: ['style', 'form'] };

export function createMarkdownView(ctx) {
  const { el, state } = ctx;
  // Slugs that a shell id took, with the id their heading got instead: "#content" still leads to
  // the heading "Content".
  let reservedAliases = new Map();

  function assignHeadingIds(root) {
    const used = new Set(ctx.shellIds);
    for (const node of root.querySelectorAll('[id]')) {
      if (ctx.shellIds.has(node.id)) node.removeAttribute('id');
      else used.add(node.id);
    }
    reservedAliases = new Map();
    for (const heading of root.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
      if (heading.id) continue;
      const slug = slugify(heading.textContent);
      if (!slug) continue;
      heading.id = nextUniqueId(slug, used);
      if (ctx.shellIds.has(slug) && !reservedAliases.has(slug)) reservedAliases.set(slug, heading.id);
    }
  }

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

  function renderHtml(doc, { fragment = '', forcedScroll = null } = {}) {
    // Cleaned in an inert document, so that images load only once their sources are rewritten.
    const tree = DOMPurify.sanitize(doc.html, SANITIZE);
    state.linkTargets = new WeakMap();
    state.pendingImages = new WeakMap();
    assignHeadingIds(tree);
    decorate(tree);
    // The folder is empty for a bare file name, which the host read from its working directory;
    // resolving against the empty folder keeps references relative to that same directory.
    const outside = rewriteReferences(tree, doc.dir ?? '');
    el.content.replaceChildren(tree);
    el.content.className = 'markdown-body';
    ctx.showContent();

    state.anchorGeneration += 1;
    const generation = state.anchorGeneration;
    if (outside.length > 0) {
      // Pictures above the document's folder are admitted one by one; a refused one shows broken.
      ctx.invoke('allow_asset_images', { paths: outside })
        .catch((err) => ctx.logFailure('allow_asset_images', err))
        .finally(releasePendingImages);
    }
    const action = scrollActionFor(fragment, forcedScroll, doc.scroll);
    state.restorePending = generation;
    // Only in the next frame has layout settled so that an offset takes effect.
    requestAnimationFrame(() => {
      if (state.anchorGeneration !== generation) return;
      state.restorePending = null;
      action();
      ctx.keepAnchoredWhileImagesLoad(action);
      // The position now belongs to this document; a forced offset is filed under its new key.
      ctx.scrollReports.call();
    });
    ctx.setTitle(doc.name);
    ctx.focusDocument();
  }

  function toHtml(text) {
    const front = splitFrontMatter(text);
    if (!front) return marked.parse(text);
    return frontMatterHtml(front.entries) + marked.parse(front.body);
  }

  return {
    load: (path) => ctx.invoke('read_markdown', { path }),
    show(path, doc, opts) {
      state.currentPath = path;
      renderHtml({ ...doc, html: toHtml(doc.content) }, opts);
    },
    fail: (err) => ctx.showError(err),
    // Korean anchors often arrive percent-encoded in href and then don't match the id.
    anchorFor: (raw) => findAnchor(safeDecode(raw), raw),
  };
}
