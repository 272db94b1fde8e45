// The heavy half of GitHub's extras in the Markdown view: highlight.js languages, KaTeX, the emoji
// names and mermaid are imported from the page's own resources only when a document turns out to
// need them, and stay loaded for the next. Also the link mark that hovering a heading shows.
import { LANGUAGE_FILES, EMBEDDED_LANGUAGES } from '../highlight_languages.js';
import { emojiNames } from '../markdown_extras.js';
import { nextUniqueId } from '../core.js';

const VENDOR = new URL('../vendor/', import.meta.url);
const vendor = (path) => new URL(path, VENDOR).href;

// KaTeX draws no links or classes from a document (`trust` off) and caps macro expansion, so a
// hostile formula can neither reach out nor hang the page.
const KATEX_OPTIONS = { throwOnError: false, strict: 'ignore', trust: false, maxExpand: 1000, maxSize: 50 };

// Directives in a diagram (%%{init: …}%%) may change neither how safe mermaid is nor where its
// labels and styles come from.
const MERMAID_CONFIG = {
  startOnLoad: false,
  securityLevel: 'strict',
  htmlLabels: false,
  flowchart: { htmlLabels: false },
  suppressErrorRendering: true,
  secure: ['secure', 'securityLevel', 'startOnLoad', 'maxTextSize', 'maxEdges', 'suppressErrorRendering',
    'htmlLabels', 'flowchart', 'themeCSS', 'fontFamily', 'dompurifyConfig'],
};

const LINK_URI = /^(?:https?:\/\/|mailto:)/i;
// A url() that names no definition inside the diagram would fetch from outside; a backslash could
// spell one with escapes.
const OUTSIDE_REFERENCE = /url\((?!\s*['"]?#)|\\/i;

function loadStyleSheet(href) {
  return new Promise((resolve) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    // Math without its style sheet is still readable: a failure is no reason to wait.
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', resolve, { once: true });
    document.head.append(link);
  });
}

export function createMarkdownExtras({ logFailure, scroller }) {
  let hljs = null;
  let hljsLoading = null;
  const languages = new Map(); // language file → Promise of its registration
  const ready = new Set(); // language files registered
  let katex = null;
  let katexLoading = null;
  let katexFailed = false;
  let emoji = null;
  let mermaid = null;
  let diagramPurify = null;

  const loadHighlighter = () => {
    hljsLoading ??= import(vendor('hljs/core.min.js')).then((module) => {
      hljs = module.default;
    });
    return hljsLoading;
  };

  // One language file, registered as soon as it is in.
  const loadLanguage = (file) => {
    let loading = languages.get(file);
    if (loading) return loading;
    loading = Promise.all([loadHighlighter(), import(vendor(`hljs/languages/${file}.min.js`))])
      .then(([, module]) => {
        hljs.registerLanguage(file, module.default);
        ready.add(file);
      })
      .catch((err) => logFailure(`highlight ${file}`, err));
    languages.set(file, loading);
    return loading;
  };

  // A language file with every language it embeds (HTML in JavaScript, which embeds JavaScript
  // again), each loaded once.
  const withEmbedded = (file, into) => {
    if (into.has(file)) return into;
    into.add(file);
    for (const inner of EMBEDDED_LANGUAGES[file] ?? []) withEmbedded(inner, into);
    return into;
  };

  const loadMath = () => {
    katexLoading ??= Promise.all([import(vendor('katex/katex.mjs')), loadStyleSheet(vendor('katex/katex.min.css'))])
      .then(([module]) => {
        katex = module.default;
      })
      .catch((err) => {
        katexFailed = true;
        logFailure('math', err);
      });
    return katexLoading;
  };

  const render = {
    math(tex, displayMode) {
      return katex ? katex.renderToString(tex, { ...KATEX_OPTIONS, displayMode }) : null;
    },
  };

  // Math that a piece needs is loaded before the piece is turned into HTML; gives null when all
  // is there (the common case, a look at one field). Languages are only started: code blocks are
  // highlighted in place once they come near the screen.
  function load(needs) {
    if (needs.languages.size > 0) {
      for (const name of needs.languages) {
        const file = LANGUAGE_FILES[name];
        if (file && !ready.has(file)) for (const each of withEmbedded(file, new Set())) loadLanguage(each);
      }
      needs.languages.clear();
    }
    return needs.math && !katex && !katexFailed ? loadMath() : null;
  }

  // highlight.js takes about 2 ms for a one-line block in this web view's engine (a tenth of
  // that elsewhere), and a long document has thousands: each block is highlighted when it comes
  // within a few screens of view, once. Its text stays exactly the source: only spans are added.
  let codePurify = null;
  let observer = null;
  const pendingCode = new WeakMap(); // code element → language file
  const highlightNow = (code, file) => {
    if (!code.isConnected || !ready.has(file)) return;
    const text = code.textContent;
    if (!codePurify) {
      codePurify = DOMPurify(window);
      codePurify.setConfig({ ALLOWED_TAGS: ['span'], ALLOWED_ATTR: ['class'], RETURN_DOM_FRAGMENT: true });
    }
    const tree = codePurify.sanitize(hljs.highlight(text, { language: file, ignoreIllegals: true }).value);
    if (tree.textContent !== text) return;
    code.replaceChildren(tree);
    code.classList.add('hljs');
  };
  const onVisible = (entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const code = entry.target;
      observer.unobserve(code);
      const file = pendingCode.get(code);
      pendingCode.delete(code);
      const loading = languages.get(file);
      if (ready.has(file)) highlightNow(code, file);
      else if (loading) loading.then(() => highlightNow(code, file));
    }
  };
  function watchCode(root) {
    for (const code of root.querySelectorAll('pre > code[class^="language-"]')) {
      const file = LANGUAGE_FILES[code.className.slice('language-'.length).toLowerCase()];
      if (!file || !languages.has(file)) continue;
      observer ??= new IntersectionObserver(onVisible, { root: scroller, rootMargin: '1500px 0px' });
      pendingCode.set(code, file);
      observer.observe(code);
    }
  }
  // A new document: the blocks of the last one are no longer watched.
  function reset() {
    observer?.disconnect();
  }

  async function emojiFor() {
    if (emoji) return emoji;
    try {
      const { gemoji } = await import(vendor('gemoji/index.js'));
      emoji = emojiNames(gemoji);
    } catch (err) {
      logFailure('emoji', err);
      return null;
    }
    return emoji;
  }

  function sanitizeDiagram(svg, id) {
    if (!diagramPurify) {
      diagramPurify = DOMPurify(window);
      diagramPurify.addHook('uponSanitizeAttribute', (node, data) => {
        const name = data.attrName;
        if (name === 'href' || name === 'xlink:href') {
          if (!data.attrValue.startsWith('#') && !LINK_URI.test(data.attrValue)) data.keepAttr = false;
        } else if (OUTSIDE_REFERENCE.test(data.attrValue)) {
          data.keepAttr = false;
        }
      });
    }
    const tree = diagramPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true }, RETURN_DOM_FRAGMENT: true });
    // mermaid's own style sheet is kept only as rules that apply inside this diagram.
    for (const style of tree.querySelectorAll('style')) style.textContent = scopedRules(style.textContent, id);
    return tree;
  }

  // Draws the diagrams among `root`'s elements one after another; a diagram that mermaid cannot
  // read stays as its source. `usedIds` are the ids in the document so far: the diagram's own
  // ids and those of its parts start with its id.
  async function drawDiagrams(root, usedIds, alive) {
    const sources = [...root.querySelectorAll('pre.mermaid-source')];
    if (sources.length === 0) return;
    if (!mermaid) {
      try {
        mermaid = (await import(vendor('mermaid/mermaid.esm.min.mjs'))).default;
        mermaid.initialize(MERMAID_CONFIG);
      } catch (err) {
        logFailure('mermaid', err);
        return;
      }
    }
    for (const pre of sources) {
      if (!alive()) return;
      const id = nextUniqueId('mermaid', usedIds);
      try {
        const { svg } = await mermaid.render(id, pre.textContent);
        if (!alive()) return;
        const figure = document.createElement('div');
        figure.className = 'mermaid-diagram';
        figure.append(sanitizeDiagram(svg, id));
        pre.replaceWith(figure);
      } catch (err) {
        pre.classList.add('mermaid-error');
        pre.title = String(err?.message ?? err).split('\n')[0];
        document.getElementById(`d${id}`)?.remove();
      }
    }
  }

  return { render, load, watchCode, reset, emoji: emojiFor, drawDiagrams };
}

// The rules of a style sheet that apply only inside the element with this id.
function scopedRules(text, id) {
  const sheet = new CSSStyleSheet();
  try {
    sheet.replaceSync(text);
  } catch {
    return '';
  }
  const scope = `#${id}`;
  const inside = (selector) => {
    const s = selector.trim();
    return s.startsWith(scope) && (s.length === scope.length || /[\s.:>[#~+]/.test(s[scope.length]));
  };
  const kept = [];
  for (const rule of sheet.cssRules) {
    if (!(rule instanceof CSSStyleRule)) continue;
    if (!rule.selectorText.split(',').every(inside)) continue;
    if (OUTSIDE_REFERENCE.test(rule.style.cssText)) continue;
    kept.push(rule.cssText);
  }
  return kept.join('\n');
}

const LINK_ICON = 'm7.775 3.275 1.25-1.25a3.5 3.5 0 1 1 4.95 4.95l-2.5 2.5a3.5 3.5 0 0 1-4.95 0 .751.751 0 0 1 .018-1.042.751.751 0 0 1 1.042-.018 1.998 1.998 0 0 0 2.83 0l2.5-2.5a2.002 2.002 0 0 0-2.83-2.83l-1.25 1.25a.751.751 0 0 1-1.042-.018.751.751 0 0 1-.018-1.042Zm-4.69 9.64a1.998 1.998 0 0 0 2.83 0l1.25-1.25a.751.751 0 0 1 1.042.018.751.751 0 0 1 .018 1.042l-1.25 1.25a3.5 3.5 0 1 1-4.95-4.95l2.5-2.5a3.5 3.5 0 0 1 4.95 0 .751.751 0 0 1-.018 1.042.751.751 0 0 1-1.042.018 1.998 1.998 0 0 0-2.83 0l-2.5 2.5a1.998 1.998 0 0 0 0 2.83Z';
const SVG_NS = 'http://www.w3.org/2000/svg';
const COPY_LABEL = '이 제목의 주소 복사';
const COPIED_LABEL = '주소를 복사했습니다';

function copyText(text) {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text).catch(() => copyBySelection(text));
  return Promise.resolve(copyBySelection(text));
}

// The older road, for a page that the clipboard interface does not count as secure.
function copyBySelection(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  try {
    if (!document.execCommand('copy')) throw new Error('copy refused');
  } finally {
    area.remove();
  }
}

// One link mark for the whole page, moved into the heading under the pointer: headings cost
// nothing while a document is read. It has no text, so a heading's text (and so its id) is the
// same with it. A click copies the document's path with the heading's id.
export function wireHeadingLinks(content, currentPath, logFailure) {
  const mark = document.createElement('button');
  mark.type = 'button';
  mark.className = 'heading-link';
  mark.setAttribute('aria-label', COPY_LABEL);
  mark.title = COPY_LABEL;
  const icon = document.createElementNS(SVG_NS, 'svg');
  icon.setAttribute('viewBox', '0 0 16 16');
  icon.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', LINK_ICON);
  icon.append(path);
  mark.append(icon);

  content.addEventListener('mouseover', (event) => {
    const heading = event.target instanceof Element ? event.target.closest('.md-piece :is(h1, h2, h3, h4, h5, h6)[id]') : null;
    if (!heading || mark.parentElement === heading || !content.contains(heading)) return;
    mark.classList.remove('copied');
    mark.title = COPY_LABEL;
    heading.append(mark);
  });
  mark.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    const heading = mark.parentElement;
    const path = currentPath();
    if (!heading?.id || path === null) return;
    copyText(`${path}#${heading.id}`).then(() => {
      mark.classList.add('copied');
      mark.title = COPIED_LABEL;
    }, (err) => logFailure('copy heading link', err));
  });
}
