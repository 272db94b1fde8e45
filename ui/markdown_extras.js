// GitHub's additions to Markdown as marked extensions: footnotes, alerts, math, emoji shortcodes,
// and what fences need (math, diagrams, the languages to highlight). Pure logic: KaTeX and the
// emoji names are handed in, so that every transformation runs under node.
//
// The lexer is tried at every position of a document, so each tokenizer here looks at the first
// characters before anything else and scans no further than the text it may take.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

const DOLLAR = 36;
const BACKTICK = 96;
const BACKSLASH = 92;
const NEWLINE = 10;
const SPACE = 32;
const BRACKET = 91;
const CARET = 94;

const isSpace = (code) => code === SPACE || code === NEWLINE || code === 9 || code === 13;
const isDigit = (code) => code >= 48 && code <= 57;

// Where a line that starts at `at` ends (its newline included), and the line without it.
function lineAt(text, at) {
  const nl = text.indexOf('\n', at);
  return nl === -1 ? [text.length, text.slice(at)] : [nl + 1, text.slice(at, nl)];
}

// ---- Emoji shortcodes ----------------------------------------------------------------------------

const SHORTCODE_RE = /:[a-z0-9_+-]+:/;

// Whether a text may hold a shortcode at all: only then are the names worth loading.
export function mayHaveShortcodes(text) {
  return SHORTCODE_RE.test(text);
}

// The names of a gemoji-style list ([{ emoji, names }]) as a map from name to character.
export function emojiNames(list) {
  const names = new Map();
  for (const { emoji, names: aliases } of list) for (const name of aliases) if (!names.has(name)) names.set(name, emoji);
  return names;
}

// ":name:" to its emoji wherever the name is known; the closing colon of an unknown name may still
// open the next one ("at 10:30:smile:" keeps "10:30" and shows the smile).
export function replaceShortcodes(text, names) {
  let from = text.indexOf(':');
  if (from === -1) return text;
  let out = '';
  let last = 0;
  while (from !== -1) {
    const end = text.indexOf(':', from + 1);
    if (end === -1) break;
    const emoji = end > from + 1 ? names.get(text.slice(from + 1, end)) : undefined;
    if (emoji === undefined) {
      from = end;
      continue;
    }
    out += text.slice(last, from) + emoji;
    last = end + 1;
    from = text.indexOf(':', last);
  }
  return last === 0 ? text : out + text.slice(last);
}

// ---- Footnotes -----------------------------------------------------------------------------------

// The line prefixes that a definition may follow are those of link reference definitions in
// ui/core.js (quotes, list markers), so that what one pass takes for a definition the other does too.
const FOOTNOTE_LINE_RE = /^[ \t>*+\-0-9.)]*\[\^([^\]\s]+)\]:/;
const FENCE_OPEN_RE = /^ {0,3}(`{3,}|~{3,})/;
const FOOTNOTE_START_RE = /\[\^([^\]\s]{1,999})\]:/y;
const FOOTNOTE_REF_RE = /\[\^([^\]\s]{1,999})\]/y;

export const footnoteKey = (label) => label.toLowerCase();

// The labels that have a definition anywhere in the text (outside fences), or null when none has:
// a reference may come before its definition, and pieces of a long document are read in order.
export function collectFootnoteLabels(text) {
  if (text.indexOf('[^') === -1) return null;
  const labels = new Set();
  let fence = null;
  for (let pos = 0; pos < text.length;) {
    const [next, line] = lineAt(text, pos);
    pos = next;
    if (fence !== null) {
      if (fence.test(line)) fence = null;
      continue;
    }
    const opened = FENCE_OPEN_RE.exec(line);
    if (opened) {
      const marker = opened[1];
      fence = new RegExp(`^ {0,3}${marker[0] === '`' ? '`' : '~'}{${marker.length},}[ \\t]*$`);
      continue;
    }
    if (line.indexOf('[^') === -1) continue;
    const match = FOOTNOTE_LINE_RE.exec(line);
    if (match) labels.add(footnoteKey(match[1]));
  }
  return labels.size > 0 ? labels : null;
}

// The id part a label gives: letters, digits, "_" and "-" as written, in lower case.
function labelSlug(label) {
  return label.toLowerCase().replace(/[^\p{L}\p{N}_-]/gu, '');
}

// A line that ends a footnote's lazy paragraph: the start of another block.
const BLOCK_START_RE = /^ {0,3}(?:[#>]|[*+-][ \t]|\d{1,9}[.)][ \t]|`{3}|~{3}|\[\^[^\]\s]+\]:|(?:[-*_][ \t]*){3,}$|<|\$\$)/;

// Numbers references in the order they are read and keeps the notes' HTML until the end, where
// the notes section is written: the same numbers and section as GitHub gives the whole text.
export function createFootnotes(labels) {
  const notes = new Map(); // key → { number, base, refs: [ids], html }
  const bases = new Set();
  let count = 0;
  const noteOf = (key) => {
    let note = notes.get(key);
    if (!note) {
      note = { number: 0, base: '', refs: [], html: null };
      notes.set(key, note);
    }
    return note;
  };
  const uniqueBase = (slug) => {
    let base = slug;
    for (let n = 1; bases.has(base); n++) base = `${slug}-${n}`;
    bases.add(base);
    return base;
  };
  return {
    has: (label) => labels.has(footnoteKey(label)),
    // The link a reference is shown as.
    reference(label) {
      const note = noteOf(footnoteKey(label));
      if (note.number === 0) {
        count += 1;
        note.number = count;
        note.base = uniqueBase(labelSlug(label) || String(count));
      }
      const refId = note.refs.length === 0 ? `fnref-${note.base}` : `fnref-${note.base}-${note.refs.length + 1}`;
      note.refs.push(refId);
      return `<sup><a href="#fn-${note.base}" id="${refId}" data-footnote-ref aria-describedby="footnote-label">${note.number}</a></sup>`;
    },
    // The first definition of a label counts, as with link references.
    define(label, html) {
      const note = noteOf(footnoteKey(label));
      if (note.html === null) note.html = html;
    },
    get referenced() {
      return count > 0;
    },
    // The notes that were referenced and defined, in the order of their numbers, each with a way
    // back to every reference.
    sectionHtml() {
      const items = [...notes.values()].filter((n) => n.number > 0 && n.html !== null).sort((a, b) => a.number - b.number);
      if (items.length === 0) return '';
      const list = items.map((note) => {
        const backs = note.refs.map((id, i) => {
          const label = i === 0 ? `Back to reference ${note.number}` : `Back to reference ${note.number}-${i + 1}`;
          const mark = i === 0 ? '↩' : `↩<sup>${i + 1}</sup>`;
          return `<a href="#${id}" data-footnote-backref aria-label="${label}" class="data-footnote-backref">${mark}</a>`;
        }).join(' ');
        const html = note.html.replace(/\n+$/, '');
        const body = html.endsWith('</p>') ? `${html.slice(0, -4)} ${backs}</p>` : `${html}\n<p>${backs}</p>`;
        return `<li id="fn-${note.base}">\n${body}\n</li>\n`;
      }).join('');
      return `<section class="footnotes" data-footnotes>\n<h2 id="footnote-label" class="sr-only">Footnotes</h2>\n<ol>\n${list}</ol>\n</section>\n`;
    },
  };
}

// A footnote definition at the start of `src`: "[^label]: text", then lines indented by four
// spaces (blank lines between them allowed) and lazy lines of its last paragraph.
function footnoteDefinition(src) {
  let at = 0;
  while (at < 3 && src.charCodeAt(at) === SPACE) at += 1;
  if (src.charCodeAt(at) !== BRACKET || src.charCodeAt(at + 1) !== CARET) return null;
  FOOTNOTE_START_RE.lastIndex = at;
  const start = FOOTNOTE_START_RE.exec(src);
  if (!start) return null;
  let [end, first] = lineAt(src, at);
  const lines = [first.slice(start[0].length).replace(/^[ \t]+/, '')];
  let inParagraph = lines[0].trim() !== '';
  let pos = end;
  let blanks = [];
  while (pos < src.length) {
    const [next, line] = lineAt(src, pos);
    if (line.trim() === '') {
      blanks.push('');
      inParagraph = false;
      pos = next;
      continue;
    }
    const indented = /^(?: {4}|\t| {0,3}\t)/.exec(line);
    if (indented) {
      lines.push(...blanks, line.slice(indented[0].length));
    } else if (inParagraph && blanks.length === 0 && !BLOCK_START_RE.test(line)) {
      lines.push(line);
    } else {
      break;
    }
    blanks = [];
    inParagraph = true;
    pos = next;
    end = next;
  }
  return { raw: src.slice(0, end), label: start[1], text: lines.join('\n') };
}

// ---- Math ------------------------------------------------------------------------------------------

// A line that closes a math block: it ends with "$$".
const MATH_CLOSE_RE = /\$\$[ \t]*$/;
const MATH_OPEN_RE = /^ {0,3}\$\$/;

// Where the math block that the line at `start` opens ends (after its closing line), or -1 when
// that line opens none: "$$" at its start, then either a closing "$$" on the same line with
// nothing after it, or a later line that ends with "$$". Blank lines may stand inside. Shared by
// the planner of pieces and the tokenizer, so that no piece is cut inside a block.
export function mathBlockEnd(text, start) {
  const [firstEnd, first] = lineAt(text, start);
  const open = MATH_OPEN_RE.exec(first);
  if (!open) return -1;
  const rest = first.slice(open[0].length);
  const close = rest.indexOf('$$');
  if (close !== -1) return rest.slice(close + 2).trim() === '' && rest.slice(0, close).trim() !== '' ? firstEnd : -1;
  for (let pos = firstEnd; pos < text.length;) {
    // Only lines with "$$" in them are looked at.
    const found = text.indexOf('$$', pos);
    if (found === -1) return -1;
    const lineStart = text.lastIndexOf('\n', found) + 1;
    const [next, line] = lineAt(text, lineStart);
    if (MATH_CLOSE_RE.test(line)) return next;
    pos = next;
  }
  return -1;
}

function mathBlock(src) {
  let at = 0;
  while (at < 3 && src.charCodeAt(at) === SPACE) at += 1;
  if (src.charCodeAt(at) !== DOLLAR || src.charCodeAt(at + 1) !== DOLLAR) return null;
  const end = mathBlockEnd(src, 0);
  if (end === -1) return null;
  const raw = src.slice(0, end);
  const inner = raw.trim().slice(2, -2);
  return { raw, text: inner.trim() };
}

// The end of inline math that starts `src` with "$": the opening dollar is followed by no space,
// the closing one follows no space and is followed by no digit, so "$5 and $6" stays text. Gives
// the index of the closing dollar, or -1.
export function inlineMathEnd(src) {
  const first = src.charCodeAt(1);
  if (Number.isNaN(first) || isSpace(first) || first === DOLLAR) return -1;
  for (let i = 1; i < src.length; i++) {
    const c = src.charCodeAt(i);
    if (c === BACKSLASH) {
      i += 1;
    } else if (c === DOLLAR) {
      if (!isSpace(src.charCodeAt(i - 1)) && !isDigit(src.charCodeAt(i + 1))) return i;
    }
  }
  return -1;
}

// ---- Alerts ----------------------------------------------------------------------------------------

export const ALERTS = {
  note: ['Note', 'M0 8a8 8 0 1 1 16 0A8 8 0 0 1 0 8Zm8-6.5a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13ZM6.5 7.75A.75.75 0 0 1 7.25 7h1a.75.75 0 0 1 .75.75v2.75h.25a.75.75 0 0 1 0 1.5h-2a.75.75 0 0 1 0-1.5h.25v-2h-.25a.75.75 0 0 1-.75-.75ZM8 6a1 1 0 1 1 0-2 1 1 0 0 1 0 2Z'],
  tip: ['Tip', 'M8 1.5c-2.363 0-4 1.69-4 3.75 0 .984.424 1.625.984 2.304l.214.253c.223.264.47.556.673.848.284.411.537.896.621 1.49a.75.75 0 0 1-1.484.211c-.04-.282-.163-.547-.37-.847a8.456 8.456 0 0 0-.542-.68c-.084-.1-.173-.205-.268-.32C3.201 7.75 2.5 6.766 2.5 5.25 2.5 2.31 4.863 0 8 0s5.5 2.31 5.5 5.25c0 1.516-.701 2.5-1.328 3.259-.095.115-.184.22-.268.319-.207.245-.383.453-.541.681-.208.3-.33.565-.37.847a.751.751 0 0 1-1.485-.212c.084-.593.337-1.078.621-1.489.203-.292.45-.584.673-.848.075-.088.147-.173.213-.253.561-.679.985-1.32.985-2.304 0-2.06-1.637-3.75-4-3.75ZM5.75 12h4.5a.75.75 0 0 1 0 1.5h-4.5a.75.75 0 0 1 0-1.5ZM6 15.25a.75.75 0 0 1 .75-.75h2.5a.75.75 0 0 1 0 1.5h-2.5a.75.75 0 0 1-.75-.75Z'],
  important: ['Important', 'M0 1.75C0 .784.784 0 1.75 0h12.5C15.216 0 16 .784 16 1.75v9.5A1.75 1.75 0 0 1 14.25 13H8.06l-2.573 2.573A1.458 1.458 0 0 1 3 14.543V13H1.75A1.75 1.75 0 0 1 0 11.25Zm1.75-.25a.25.25 0 0 0-.25.25v9.5c0 .138.112.25.25.25h2a.75.75 0 0 1 .75.75v2.19l2.72-2.72a.749.749 0 0 1 .53-.22h6.5a.25.25 0 0 0 .25-.25v-9.5a.25.25 0 0 0-.25-.25Zm7 2.25v2.5a.75.75 0 0 1-1.5 0v-2.5a.75.75 0 0 1 1.5 0ZM9 9a1 1 0 1 1-2 0 1 1 0 0 1 2 0Z'],
  warning: ['Warning', 'M6.457 1.047c.659-1.234 2.427-1.234 3.086 0l6.082 11.378A1.75 1.75 0 0 1 14.082 15H1.918a1.75 1.75 0 0 1-1.543-2.575Zm1.763.707a.25.25 0 0 0-.44 0L1.698 13.132a.25.25 0 0 0 .22.368h12.164a.25.25 0 0 0 .22-.368Zm.53 3.996v2.5a.75.75 0 0 1-1.5 0v-2.5a.75.75 0 0 1 1.5 0ZM9 11a1 1 0 1 1-2 0 1 1 0 0 1 2 0Z'],
  caution: ['Caution', 'M4.47.22A.749.749 0 0 1 5 0h6c.199 0 .389.079.53.22l4.25 4.25c.141.14.22.331.22.53v6a.749.749 0 0 1-.22.53l-4.25 4.25A.749.749 0 0 1 11 16H5a.749.749 0 0 1-.53-.22L.22 11.53A.749.749 0 0 1 0 11V5c0-.199.079-.389.22-.53Zm.84 1.28L1.5 5.31v5.38l3.81 3.81h5.38l3.81-3.81V5.31L10.69 1.5ZM8 4a.75.75 0 0 1 .75.75v3.5a.75.75 0 0 1-1.5 0v-3.5A.75.75 0 0 1 8 4Zm0 8a1 1 0 1 1 0-2 1 1 0 0 1 0 2Z'],
};
// (The icons are GitHub's Octicons, MIT licence.)

const ALERT_RE = /^\[!(note|tip|important|warning|caution)\][ \t]*(?:\n|$)/i;

// Makes a quotation at the top level an alert when its first line is only "[!NOTE]" (or one of
// the other four kinds, in any letter case): the marker line leaves the text. Runs after block
// lexing, before the inline text of the quotation is lexed.
export function markAlert(token, inlineQueue) {
  if (token.type !== 'blockquote') return;
  const paragraph = token.tokens?.[0];
  if (paragraph?.type !== 'paragraph' || paragraph.text.charCodeAt(0) !== BRACKET) return;
  const match = ALERT_RE.exec(paragraph.text);
  if (!match) return;
  token.alert = match[1].toLowerCase();
  const rest = paragraph.text.slice(match[0].length);
  for (let i = inlineQueue.length - 1; i >= 0; i--) {
    if (inlineQueue[i].tokens === paragraph.tokens) {
      inlineQueue[i].src = rest;
      break;
    }
  }
  paragraph.text = rest;
  if (rest === '') token.tokens.shift();
}

function alertHtml(kind, body) {
  const [title, path] = ALERTS[kind];
  const icon = `<svg class="octicon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="${path}"></path></svg>`;
  return `<div class="markdown-alert markdown-alert-${kind}">\n<p class="markdown-alert-title">${icon}${title}</p>\n${body}</div>\n`;
}

// ---- The extension ---------------------------------------------------------------------------------

// What a document turned out to need while it was lexed: math, diagrams, the languages of its
// fences (`code` stays true once one was met).
export function createNeeds() {
  return { math: false, mermaid: false, code: false, languages: new Set() };
}

// The name a fence's info string gives: its first word, as marked takes it for the class.
export const fenceLanguage = (info) => (info || '').trim().match(/^\S*/)[0];

// The marked extension for one document. `Tokenizer` and `Renderer` are marked's classes (their
// own fence rule and text output are kept); `footnotes` from createFootnotes, or null when the document defines none;
// `emoji` a map of names, or null; `render.math(tex, display)` gives HTML, or null when it cannot
// (not loaded); `needs` from createNeeds is filled in while the document is lexed; `math` whether
// "$" occurs at all.
export function createGfmExtras({ Tokenizer, Renderer, footnotes = null, emoji = null, render = {}, needs = createNeeds(), math = true }) {
  const extensions = [];
  if (footnotes) {
    extensions.push({
      name: 'footnoteDefinition',
      level: 'block',
      tokenizer(src) {
        const found = footnoteDefinition(src);
        if (!found) return undefined;
        const top = this.lexer.state.top;
        this.lexer.state.top = true;
        const tokens = this.lexer.blockTokens(found.text, []);
        this.lexer.state.top = top;
        return { type: 'footnoteDefinition', raw: found.raw, label: found.label, tokens };
      },
      renderer(token) {
        footnotes.define(token.label, this.parser.parse(token.tokens));
        return '';
      },
    });
    extensions.push({
      name: 'footnoteReference',
      level: 'inline',
      tokenizer(src) {
        if (src.charCodeAt(0) !== BRACKET || src.charCodeAt(1) !== CARET) return undefined;
        FOOTNOTE_REF_RE.lastIndex = 0;
        const match = FOOTNOTE_REF_RE.exec(src);
        if (!match || !footnotes.has(match[1])) return undefined;
        return { type: 'footnoteReference', raw: match[0], label: match[1] };
      },
      renderer(token) {
        return footnotes.reference(token.label);
      },
    });
  }

  const mathHtml = (tex, display, block) => {
    needs.math = true;
    const html = render.math?.(tex, display) ?? null;
    if (block) return `<div class="math math-display">${html ?? `<pre><code>${escapeHtml(tex)}</code></pre>`}</div>\n`;
    const kind = display ? 'math-display' : 'math-inline';
    return `<span class="math ${kind}">${html ?? `<code>${escapeHtml(tex)}</code>`}</span>`;
  };

  if (math) {
    extensions.push({
      name: 'mathBlock',
      level: 'block',
      tokenizer(src) {
        const found = mathBlock(src);
        if (!found) return undefined;
        needs.math = true;
        return { type: 'mathBlock', raw: found.raw, text: found.text };
      },
      renderer: (token) => mathHtml(token.text, true, true),
    });
    // A run of text that gave up at one position must not look for its closing dollar again from
    // every later one: the same list of tokens means the same text being read.
    let noCloseIn = null;
    let noCloseFrom = 0;
    extensions.push({
      name: 'math',
      level: 'inline',
      // Text runs end at every line break (the documents are read with `breaks`), so a dollar
      // further on need not be found yet.
      start(src) {
        const line = src.indexOf('\n');
        const at = (line === -1 ? src : src.slice(0, line)).indexOf('$');
        return at === -1 ? undefined : at;
      },
      tokenizer(src, tokens) {
        if (src.charCodeAt(0) !== DOLLAR) return undefined;
        if (src.charCodeAt(1) === DOLLAR) {
          const close = src.indexOf('$$', 2);
          if (close === -1 || src.slice(2, close).trim() === '') return undefined;
          needs.math = true;
          return { type: 'math', raw: src.slice(0, close + 2), text: src.slice(2, close).trim(), display: true };
        }
        if (src.charCodeAt(1) === BACKTICK) {
          // GitHub's $`…`$, for math that Markdown would otherwise read.
          const close = src.indexOf('`$', 2);
          if (close === -1 || close === 2) return undefined;
          needs.math = true;
          return { type: 'math', raw: src.slice(0, close + 2), text: src.slice(2, close), display: false };
        }
        if (tokens === noCloseIn && src.length <= noCloseFrom) return undefined;
        const close = inlineMathEnd(src);
        if (close === -1) {
          noCloseIn = tokens;
          noCloseFrom = src.length;
          return undefined;
        }
        needs.math = true;
        return { type: 'math', raw: src.slice(0, close + 1), text: src.slice(1, close), display: false };
      },
      renderer: (token) => mathHtml(token.text, token.display, false),
    });
  }

  const renderer = {
    code(token) {
      const language = fenceLanguage(token.lang);
      if (language === '') return false;
      const lower = language.toLowerCase();
      if (lower === 'math') return mathHtml(token.text, true, true);
      if (lower === 'mermaid') {
        return `<pre class="mermaid-source"><code class="language-mermaid">${escapeHtml(token.text)}</code></pre>\n`;
      }
      // Other languages are marked's own output, highlighted once in the page.
      return false;
    },
    blockquote(token) {
      if (!token.alert) return false;
      return alertHtml(token.alert, this.parser.parse(token.tokens));
    },
  };
  if (emoji) {
    renderer.text = function text(token) {
      // Text with inline tokens in it is rendered through them.
      if (token.tokens) return false;
      return replaceShortcodes(Renderer.prototype.text.call(this, token), emoji);
    };
  }

  return {
    extensions,
    renderer,
    tokenizer: {
      // marked's own fence rule; the languages of the fences are noted as they are read.
      fences(src) {
        const token = Tokenizer.prototype.fences.call(this, src);
        if (token) {
          const language = fenceLanguage(token.lang).toLowerCase();
          if (language === 'mermaid') needs.mermaid = true;
          else if (language === 'math') needs.math = true;
          else if (language !== '') {
            needs.code = true;
            needs.languages.add(language);
          }
        }
        return token;
      },
    },
  };
}
