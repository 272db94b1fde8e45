// Pure page logic: reference resolution, anchors, target classification and request
// sequencing. No DOM, no host calls, so it runs unchanged under node.
import {
  mathBlockEnd,
  collectFootnoteLabels,
  createFootnotes,
  createNeeds,
  createGfmExtras,
  markAlert,
} from './markdown_extras.js';

// Percent-decodes everything, reserved characters included. A literal "%" is common in
// file names ("100% notes"), so a malformed escape or invalid UTF-8 returns the input as is.
export function safeDecode(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

const SCHEME_RE = /^[a-z][a-z0-9+.-]*:/i;

// True for absolute URLs ("https:", "mailto:", "data:", and also a drive letter "C:")
// and for scheme-relative references ("//server/x").
export function hasScheme(ref) {
  return SCHEME_RE.test(ref) || ref.startsWith('//');
}

const DRIVE_RE = /^[A-Za-z]:/;

function segments(text) {
  return text.split('/').filter((seg) => seg !== '');
}

// Splits a folder path into a prefix, root segments that ".." can never remove (the server
// and share of a network path) and ordinary segments.
export function splitPrefix(dir) {
  const path = dir.replace(/\\/g, '/');
  if (path.startsWith('//')) {
    const all = segments(path.slice(2));
    return { prefix: '//', root: all.slice(0, 2), segs: all.slice(2) };
  }
  if (DRIVE_RE.test(path)) {
    return { prefix: `${path.slice(0, 2)}/`, root: [], segs: segments(path.slice(2)) };
  }
  if (path.startsWith('/')) {
    return { prefix: '/', root: [], segs: segments(path) };
  }
  return { prefix: '', root: [], segs: segments(path) };
}

function applySegment(out, seg) {
  if (seg === '' || seg === '.') return;
  if (seg === '..') {
    out.pop();
    return;
  }
  out.push(seg);
}

// Resolves a reference (URL syntax) against a document folder (file-system text) segment by
// segment. A file URL parser would read "#" and "%" in the folder as URL syntax and lose
// network shares, so none is used.
export function resolveRelative(dir, ref) {
  let rest = ref;
  let fragment = '';
  let query = '';
  // Split before decoding so that an escaped "%23" or "%3F" stays part of a file name.
  const hash = rest.indexOf('#');
  if (hash !== -1) {
    fragment = safeDecode(rest.slice(hash + 1));
    rest = rest.slice(0, hash);
  }
  const question = rest.indexOf('?');
  if (question !== -1) {
    query = rest.slice(question + 1);
    rest = rest.slice(0, question);
  }
  rest = rest.replace(/\\/g, '/');

  const base = splitPrefix(dir);
  const out = rest.startsWith('/') ? [] : [...base.segs];
  for (const piece of rest.split('/')) {
    if (piece === '' || piece === '.' || piece === '..') {
      applySegment(out, piece);
      continue;
    }
    // A decoded piece may hold "/" ("%2F") and dot segments ("%2E%2E"); treat those as the
    // separators and dot segments they spell, so the result is always normalised and an
    // escaped ".." can no more climb past the root than a plain one.
    for (const part of safeDecode(piece).split('/')) {
      applySegment(out, part);
    }
  }
  return { path: base.prefix + [...base.root, ...out].join('/'), query, fragment };
}

// GitHub-style anchors: punctuation is deleted and each space becomes one hyphen, so
// "A — B" gives "a--b".
export function slugify(text) {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\p{M}_\- ]/gu, '')
    .replace(/ /g, '-');
}

// Judged against every id in use rather than a counter per base: "foo", "foo", "foo-1"
// gives "foo", "foo-1", "foo-1-1" instead of a duplicate "foo-1".
// With `counters` (one map per set of ids), a base resumes where it last stopped: every candidate
// before that is still in use, as ids are never given back, so the answer is the same and a
// document with thousands of equal headings takes linear time instead of quadratic.
export function nextUniqueId(base, used, counters = null) {
  let candidate = base;
  let counter = counters?.get(base) ?? 1;
  if (counter > 1) candidate = `${base}-${counter - 1}`;
  while (used.has(candidate)) {
    candidate = `${base}-${counter}`;
    counter += 1;
  }
  counters?.set(base, counter);
  used.add(candidate);
  return candidate;
}

const MARKDOWN_RE = /\.(md|markdown)$/i;
const PDF_RE = /\.pdf$/i;
const HWP_RE = /\.hwpx?$/i;
const OFFICE_RE = /\.(docx?|xlsx?|pptx?|odt|ods|odp|rtf)$/i;

export function isPdf(path) {
  return PDF_RE.test(path);
}

export function isHwp(path) {
  return HWP_RE.test(path);
}

// Which view opens a path. Unknown extensions open as Markdown only when the user named the
// file ("picked"); a linked file was not chosen by its format, so it goes to the system.
export function classifyTarget(path, origin) {
  if (isPdf(path)) return 'pdf';
  if (isHwp(path)) return 'hwp';
  if (MARKDOWN_RE.test(path)) return 'markdown';
  if (OFFICE_RE.test(path)) return 'external';
  return origin === 'picked' ? 'markdown' : 'external';
}

// A monotonic clock: a wall clock set back would hold a scheduled run back by the same amount.
const DEFAULT_TIMERS = {
  set: (callback, delay) => setTimeout(callback, delay),
  clear: (handle) => clearTimeout(handle),
  now: () => performance.now(),
};

function runDetached(run) {
  // A run started by call() is fire-and-forget; its failure is dropped rather than left as an
  // unhandled rejection.
  try {
    Promise.resolve(run()).catch(() => {});
  } catch {
    // The same for a synchronous throw.
  }
}

// Rate-limits fn to one run per interval while making sure the last call is served: unlike a
// debounce it keeps running during a long burst, so the receiver is never far behind.
export function createThrottle(fn, intervalMs, timers = DEFAULT_TIMERS) {
  let timer = null; // { handle } while a run is scheduled
  // Minus infinity so that the first call runs at once even on a clock that starts at 0.
  let last = -Infinity;

  const cancel = () => {
    if (timer !== null) {
      timers.clear(timer.handle);
      timer = null;
    }
  };

  const run = () => {
    timer = null;
    last = timers.now();
    return fn();
  };

  return {
    call() {
      // Measured from the last run, so repeated calls never push the deadline back.
      const wait = Math.max(0, intervalMs - (timers.now() - last));
      cancel();
      if (wait === 0) {
        runDetached(run);
      } else {
        timer = { handle: timers.set(() => runDetached(run), wait) };
      }
    },
    async flush() {
      cancel();
      await run();
    },
    get pending() {
      return timer !== null;
    },
  };
}

// Serialises document opens of every view and drops answers that a newer open has made stale.
// Reads never overlap because the host makes each document it reads its current one; an overlap
// could file one document's scroll position under another. `render` gets a predicate that stays
// true while no newer open has been asked for, so that work it goes on doing (pages inserted in
// chunks) stops as soon as it is overtaken; `discard` releases an answer that is dropped.
export function createOpenQueue({ flush, read, render, onError, discard = () => {} }) {
  let token = 0;
  let chain = Promise.resolve();

  return function open(path, opts = {}) {
    token += 1;
    const mine = token;
    const stale = () => token !== mine;
    const current = () => token === mine;

    const steps = async () => {
      if (stale()) return;
      try {
        await flush();
      } catch {
        // Only the previous document's last offset is lost; the open the user asked for
        // still goes ahead.
      }
      if (stale()) return;
      let doc;
      try {
        doc = await read(path, opts, current);
      } catch (err) {
        if (!stale()) onError(err, path, opts);
        return;
      }
      if (stale()) {
        discard(doc, opts);
        return;
      }
      try {
        await render(path, doc, opts, current);
      } catch (err) {
        if (!stale()) onError(err, path, opts);
      }
    };

    // The catch keeps one request's failure (even in onError) from breaking the chain.
    chain = chain.then(steps).catch(() => {});
    return chain;
  };
}

// Front matter: a YAML block between "---" lines at the very top of a Markdown file. Gives the
// top-level keys with their values as text and the rest of the document, or null when the file
// has none (a horizontal rule followed by prose is no front matter).
const FENCE_OPEN_RE = /^---[ \t]*$/;
const FENCE_CLOSE_RE = /^(---|\.\.\.)[ \t]*$/;
const KEY_RE = /^([^\s#:-][^:]*?|-[^\s:][^:]*?):(?:[ \t]+(.*?))?[ \t]*$/;

function plainScalar(value) {
  const quoted = /^(["'])(.*)\1$/.exec(value);
  return quoted ? quoted[2] : value;
}

export function splitFrontMatter(text) {
  if (typeof text !== 'string') return null;
  // Most documents have none: told from the first line alone, without reading the whole.
  const firstEnd = text.indexOf('\n');
  if (firstEnd < 0 || !FENCE_OPEN_RE.test(text.slice(0, firstEnd).replace(/\r$/, ''))) return null;
  const lines = text.split(/\r?\n/);
  if (lines.length < 2 || !FENCE_OPEN_RE.test(lines[0])) return null;
  const close = lines.findIndex((line, i) => i > 0 && FENCE_CLOSE_RE.test(line));
  if (close < 0) return null;
  const entries = [];
  let nested = null; // continuation lines of the last key
  const settle = () => {
    if (!nested || nested.lines.length === 0) return;
    const items = nested.lines.map((line) => line.trim());
    const isList = items.every((line) => line.startsWith('- '));
    nested.entry[1] = isList ? items.map((line) => plainScalar(line.slice(2).trim())).join(', ') : items.join('\n');
  };
  for (const line of lines.slice(1, close)) {
    if (line.trim() === '' || line.trimStart().startsWith('#')) continue;
    if (/^[ \t]/.test(line) || line.startsWith('- ')) {
      if (!nested) return null;
      nested.lines.push(line);
      continue;
    }
    const match = KEY_RE.exec(line);
    if (!match) return null;
    settle();
    const entry = [match[1].trim(), plainScalar(match[2] ?? '')];
    entries.push(entry);
    nested = { entry, lines: [] };
  }
  settle();
  if (entries.length === 0) return null;
  return { entries, body: lines.slice(close + 1).join('\n') };
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

// The front matter as a small table: the keys in the header row, their values below.
export function frontMatterHtml(entries) {
  const head = entries.map(([key]) => `<th>${escapeHtml(key)}</th>`).join('');
  const body = entries.map(([, value]) => `<td>${escapeHtml(value)}</td>`).join('');
  return `<table class="front-matter"><thead><tr>${head}</tr></thead><tbody><tr>${body}</tr></tbody></table>\n`;
}

// The first of `ids` equal to `wanted` ignoring letter case, or null: anchors written with other
// capitals than the heading's id still lead there, as on GitHub.
export function matchIdIgnoringCase(ids, wanted) {
  const lower = String(wanted).toLowerCase();
  for (const id of ids) {
    if (id.toLowerCase() === lower) return id;
  }
  return null;
}

// Whether a resolved path lies beneath the document folder `dir` (both as resolveRelative
// writes them). Files elsewhere are not readable through the folder the host admitted.
export function isWithinFolder(path, dir) {
  const folder = resolveRelative(dir, '').path;
  if (folder === '') return !path.startsWith('/') && !/^[A-Za-z]:/.test(path);
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return path.startsWith(prefix);
}

// The page's keyboard shortcuts: "close", "reload" or null for every key the page leaves alone.
// Ctrl and Cmd are the same modifier; the key is compared in lower case so Shift doesn't matter.
export function shortcutOf({ key, ctrlKey = false, metaKey = false }) {
  if (typeof key !== 'string') return null;
  if (key === 'F5') return 'reload';
  if (!ctrlKey && !metaKey) return null;
  const lower = key.toLowerCase();
  if (lower === 'w') return 'close';
  if (lower === 'r') return 'reload';
  return null;
}

// The text an error screen shows: a host error is its message text as it came; an exception
// shows its kind and message.
export function describeFailure(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  if (err && typeof err.name === 'string' && typeof err.message === 'string') {
    return `${err.name}: ${err.message}`;
  }
  try {
    return String(err);
  } catch {
    return Object.prototype.toString.call(err);
  }
}

// The first usable path of a file-drop payload, or null; the other paths are ignored.
export function firstDroppedPath(payload) {
  const paths = payload?.paths;
  if (!Array.isArray(paths) || paths.length === 0) return null;
  const [first] = paths;
  return typeof first === 'string' && first !== '' ? first : null;
}

// True when a pattern can match only at the very start of its input: it begins with "^", is not
// in multiline, global or sticky mode, and has no top-level alternative outside the anchor.
export function isStartAnchored(re) {
  if (!(re instanceof RegExp) || /[gmy]/.test(re.flags)) return false;
  const src = re.source;
  if (!src.startsWith('^')) return false;
  let depth = 0;
  let inClass = false;
  for (let i = 1; i < src.length; i++) {
    const c = src[i];
    if (c === '\\') {
      i += 1;
    } else if (inClass) {
      if (c === ']') inClass = false;
    } else if (c === '[') {
      inClass = true;
    } else if (c === '(') {
      depth += 1;
    } else if (c === ')') {
      depth -= 1;
    } else if (c === '|' && depth === 0 && src[i + 1] !== '^') {
      // An alternative of its own that is not anchored may match anywhere.
      return false;
    }
  }
  return true;
}

// Tries the pattern at position 0 only. Some engines run a start-anchored pattern they cannot
// compile (counted groups, back references) by trying every position of the input, which makes
// a lexer that matches against the rest of the document quadratic; sticky mode stops that.
// exec starts at 0 every time, so the object behaves like the plain anchored pattern.
class StartOnlyRegExp extends RegExp {
  static get [Symbol.species]() {
    return RegExp;
  }

  exec(input) {
    this.lastIndex = 0;
    return super.exec(input);
  }
}

// Replaces every start-anchored pattern among the own properties of `rules` with its sticky
// twin, in place; gives the number replaced.
export function stickStartAnchored(rules) {
  let count = 0;
  for (const [key, value] of Object.entries(rules)) {
    if (isStartAnchored(value)) {
      rules[key] = new StartOnlyRegExp(value.source, `${value.flags}y`);
      count += 1;
    }
  }
  return count;
}

// The last component of a path, by either separator: the name shown in the title.
export function fileNameOf(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

// ---- File-association panel ------------------------------------------------------------------

export const OWN_APP_NAME = 'Lumadoc';
const NO_APP_TEXT = '연결된 앱 없음';

// What one row of the panel shows for one entry of `assoc_status`.
export function assocRowModel(entry) {
  const ours = entry?.is_ours === true;
  const app = typeof entry?.app === 'string' ? entry.app : '';
  const exe = typeof entry?.exe === 'string' ? entry.exe : '';
  const file = fileNameOf(exe);
  return {
    ext: String(entry?.ext ?? ''),
    ours,
    appText: app === '' ? NO_APP_TEXT : app,
    tooltip: exe,
    // Another program showing our name (a development build, a copy elsewhere) is told apart by
    // its file name on a line of its own: "Lumadoc" beside "이 앱으로" would read as nonsense.
    sub: !ours && app !== '' && file !== '' && app === OWN_APP_NAME ? file : null,
    button: ours ? '변경' : '이 앱으로',
  };
}

// ---- Markdown in pieces ------------------------------------------------------------------------

const FENCE_RE = /^ {0,3}(`{3,}|~{3,})/;
// Raw HTML blocks that run on across blank lines, with what ends each.
const RAW_BLOCKS = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];
// A line that may start a new top-level block after a blank line without belonging to the block
// before it: anything but indentation, quotes, list markers and table rows.
const FRESH_START_RE = /^(?![\s>*+\-|]|\d{1,9}[.)](?:[ \t]|$))/;
// Lines that may define a link reference, wherever they stand (quotes and list items included);
// more lines than the real definitions match, which only costs waiting. Footnote definitions
// ("[^1]:") are collected before the first piece instead.
const DEFINITION_RE = /^[ \t>*+\-0-9.)]*\[(?!\^)(?:\\.|[^\]\\\n])+\]:/;
// A paragraph longer than this (a log file has no blank lines) is cut between its lines too: as one
// piece it would be one long frame. The part after a cut is a paragraph of its own, marked as the
// continuation of the one before (drawn without a gap, as the line break it was).
const LONG_PARAGRAPH_CHARS = 16 * 1024;
// A line that may stand first in a piece cut out of a paragraph: unindented and starting nothing
// at the start of a block that it does not start inside the paragraph too (lists, quotations,
// headings, fences, raw HTML, tables, rules, link definitions, math).
const CONTINUATION_CUT_RE = /^(?![>#<`~=_*+\-|:[$]|\d{1,9}[.)](?:[ \t]|$))\S/;
// Lines that end a paragraph's run of cuttable lines: blank ones and those that may interrupt or
// change the paragraph (a setext underline makes all of it a heading).
const RUN_END_LINES_RE = /^(?:[ \t]*$| {0,3}(?:[>#<`~=_*+\-|:]|\$\$|\d{1,9}[.)](?:[ \t]|$)))/gm;
const SETEXT_UNDERLINE_LINE_RE = /^ {0,3}(?:=+|-+) *$/;
// Lines after which a new block starts without a blank line: headings and rules.
const BLOCK_ENDING_LINE_RE = /^ {0,3}(?:#{1,6}(?:[ \t]|$)|(?:=+|-+) *$|([-*_])(?:[ \t]*\1){2,}[ \t]*$)/;

// Whether a line may open a math block ("$$" after at most three spaces): only then is its end
// looked for.
function mayOpenMath(line) {
  let at = 0;
  while (at < 3 && line.charCodeAt(at) === 32) at += 1;
  return line.charCodeAt(at) === 36 && line.charCodeAt(at + 1) === 36;
}

// Cuts Markdown into pieces at blank lines where lexing each piece on its own, in order, yields
// the same top-level blocks as lexing the whole: never inside a fence, a math block or a raw HTML
// block, never
// before a line that could continue a list, a quotation or an indented block. Pieces are about
// `target` characters where the text allows. `next` gives the end offset of the next piece (the
// text is read only as far as that piece), or -1 after the last; `definitionSeen` tells whether a
// line that may define a link reference (outside fences) was read so far.
export function createPiecePlanner(text, target = 8192) {
  let fence = null; // the pattern of the line that closes the open fence
  let rawEnd = null;
  let mathEnd = -1; // the end of the math block being read
  let previousBlank = false;
  let pieceStart = 0;
  let pos = 0;
  let finished = false;
  // The paragraph being read, while it may still be cut between lines: where it started, and what
  // inline markup is open in it (code spans, math and brackets must not be cut through).
  let run = null;
  let runEnd = -1; // where the line that ends the run starts
  let runEndLine = '';
  let blockStart = 0; // a line that starts a block without a blank line before it (after a heading)
  const findRunEnd = (from) => {
    RUN_END_LINES_RE.lastIndex = from;
    const found = RUN_END_LINES_RE.exec(text);
    runEnd = found ? found.index : text.length;
    const end = text.indexOf('\n', runEnd);
    runEndLine = text.slice(runEnd, end === -1 ? text.length : end);
  };
  // Follows code spans as marked pairs them (an opening run of backticks is closed by the next run
  // of the same length); brackets and dollars count outside them. When in doubt (an escaped
  // backtick may close a span), the rest of the paragraph is not cut.
  const countMarkup = (line) => {
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 96) {
        let n = 1;
        while (line.charCodeAt(i + n) === 96) n += 1;
        i += n - 1;
        if (run.code === 0) run.code = n;
        else if (run.code === n) run.code = 0;
      } else if (c === 92) {
        if (line.charCodeAt(i + 1) === 96) run.code = -1;
        i += 1;
      } else if (run.code !== 0) {
        // Inside a code span.
      } else if (c === 36) run.dollars += 1;
      else if (c === 91) run.brackets += 1;
      else if (c === 93 && run.brackets > 0) run.brackets -= 1;
    }
  };
  const planner = {
    definitionSeen: false,
    // Whether the last piece was cut inside a paragraph.
    continued: false,
    // May change between pieces: small first pieces paint early, larger later ones cost fewer
    // frames.
    target,
    next() {
      if (finished) return -1;
      planner.continued = false;
      while (pos < text.length) {
        let next = text.indexOf('\n', pos);
        next = next === -1 ? text.length : next + 1;
        const line = text.slice(pos, next);
        if (pos < mathEnd) {
          // Inside a math block, which may hold blank lines.
          run = null;
        } else if (fence === null && rawEnd === null) {
          if (previousBlank && pos - pieceStart >= planner.target && FRESH_START_RE.test(line)) {
            const end = pos;
            pieceStart = pos;
            return end; // this line is read again as the first of the next piece
          }
          if (run !== null && pos >= runEnd) {
            run = null;
            // A heading or a rule interrupts the paragraph (or ends it, underlined); the next line
            // starts anew.
            if (BLOCK_ENDING_LINE_RE.test(runEndLine)) blockStart = next;
          }
          if (run !== null && pos - run.start >= LONG_PARAGRAPH_CHARS && pos - pieceStart >= planner.target
            && !SETEXT_UNDERLINE_LINE_RE.test(runEndLine)
            && run.code === 0 && run.dollars % 2 === 0 && run.brackets === 0
            && CONTINUATION_CUT_RE.test(line)) {
            const end = pos;
            pieceStart = pos;
            run.start = pos;
            planner.continued = true;
            return end;
          }
          if ((previousBlank || pos === blockStart) && CONTINUATION_CUT_RE.test(line)) {
            run = { start: pos, code: 0, dollars: 0, brackets: 0 };
            findRunEnd(next);
          }
          if (run !== null) countMarkup(line);
          const opened = FENCE_RE.exec(line);
          if (!opened && mayOpenMath(line)) mathEnd = mathBlockEnd(text, pos);
          if (opened) {
            const marker = opened[1];
            fence = new RegExp(`^ {0,3}${marker[0] === '`' ? '`' : '~'}{${marker.length},}[ \\t]*\\r?\\n?$`);
          } else {
            for (const [start, end] of RAW_BLOCKS) {
              if (start.test(line)) {
                if (!end.test(line.replace(start, ''))) rawEnd = end;
                break;
              }
            }
            if (DEFINITION_RE.test(line)) planner.definitionSeen = true;
          }
        } else if (fence !== null) {
          if (fence.test(line)) {
            fence = null;
            blockStart = next;
          }
        } else if (rawEnd.test(line)) {
          rawEnd = null;
        }
        previousBlank = line.trim() === '';
        pos = next;
      }
      finished = true;
      return text.length;
    },
  };
  return planner;
}

// The whole plan at once: the end offsets of the pieces and how many of them must be read before
// any inline text is (link references are global).
export function planMarkdownPieces(text, target = 8192) {
  const planner = createPiecePlanner(text, target);
  const ends = [];
  let definitionsThrough = 0;
  for (let end = planner.next(); end !== -1; end = planner.next()) {
    ends.push(end);
    if (planner.definitionSeen) {
      definitionsThrough = ends.length;
      planner.definitionSeen = false;
    }
  }
  return { ends, definitionsThrough };
}

// Where the last line that may define a link reference starts, or -1: one quick search over the
// whole text (fences are not told apart here, which only costs waiting).
const DEFINITION_LINES_RE = new RegExp(DEFINITION_RE.source, 'gm');
export function lastDefinitionOffset(text) {
  let last = -1;
  for (const match of text.matchAll(DEFINITION_LINES_RE)) last = match.index;
  return last;
}

// A parked piece's HTML, kept until it comes back, in the smaller of two forms. The web view keeps a
// string with any character beyond Latin-1 at two bytes a character, while generated HTML is
// mostly ASCII markup: as UTF-8 it takes about half the room unless the text is mostly Hangul.
// A string with a lone surrogate stays as it is: UTF-8 cannot carry one. A leading BOM is text.
const UTF8 = { encoder: new TextEncoder(), decoder: new TextDecoder('utf-8', { ignoreBOM: true }) };
const BEYOND_LATIN1_RE = /[^\x00-\xff]/;
export function compactHtml(html) {
  if (!BEYOND_LATIN1_RE.test(html) || !html.isWellFormed()) return html;
  const bytes = UTF8.encoder.encode(html);
  return bytes.length < 2 * html.length ? bytes : html;
}

export function expandHtml(kept) {
  return typeof kept === 'string' ? kept : UTF8.decoder.decode(kept);
}

const VOID_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
  'source', 'track', 'wbr']);
const TAG_RE = /<(\/?)([A-Za-z][A-Za-z0-9-]*)\b[^>]*?(\/?)>/g;

// How many elements a piece of raw HTML leaves open (negative when it closes more than it opens).
// Pieces are put into the page only where the count is back at zero, so that an element opened
// in one block and closed blocks later (`<details>` around Markdown) keeps what is between.
export function openElementBalance(html) {
  let depth = 0;
  for (const [, closing, name, selfClosing] of html.matchAll(TAG_RE)) {
    if (VOID_TAGS.has(name.toLowerCase()) || selfClosing) continue;
    depth += closing ? -1 : 1;
  }
  return depth;
}

// Turns Markdown into HTML a piece at a time with a marked instance (its Lexer, parser and
// defaults): each call of `next` reads one more piece and gives the HTML that is ready, which is
// empty while a raw HTML element opened earlier is still open. The pieces' HTML joined is the
// HTML of the whole text. `next` is `lex` then `parse`: between the two, what the piece turned out
// to need (a highlighter, math) can be loaded. `afterLex` sees each new top-level token once it
// and the blocks in it are read, before their inline text is.
export function createPieceRenderer(markedLib, source, target, { afterLex = null } = {}) {
  const planner = createPiecePlanner(source, target);
  const definitionsUntil = lastDefinitionOffset(source);
  const lexer = new markedLib.Lexer(markedLib.defaults);
  let lexedTo = 0; // the text read at block level
  let done = false;
  let parsed = 0;
  let inlineDone = 0;
  let pending = '';
  let balance = 0;
  let continues = false; // whether the next piece starts inside a paragraph cut in two
  const readPiece = () => {
    const end = planner.next();
    if (end === -1) {
      done = true;
      return;
    }
    const before = lexer.tokens.length;
    lexer.blockTokens(source.slice(lexedTo, end), lexer.tokens);
    if (continues && lexer.tokens[before]?.type === 'paragraph') lexer.tokens[before].continued = true;
    continues = planner.continued;
    if (afterLex) for (let i = before; i < lexer.tokens.length; i++) afterLex(lexer.tokens[i], lexer);
    lexedTo = end;
    if (lexedTo >= source.length) done = true;
  };
  const lex = () => {
    // Link references count wherever they stand: the text that may define one is read before
    // any inline text.
    readPiece();
    while (!done && lexedTo <= definitionsUntil) readPiece();
    while (inlineDone < lexer.inlineQueue.length) {
      const { src, tokens } = lexer.inlineQueue[inlineDone];
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(src, tokens);
      inlineDone += 1;
    }
  };
  const parse = () => {
    const tokens = lexer.tokens.slice(parsed);
    // What is turned into HTML is let go of: a long document's tokens would otherwise all stay
    // alive until its end. The list keeps its last token, which the next piece may extend, and
    // its link references.
    if (lexer.tokens.length > 1) {
      lexer.tokens.splice(0, lexer.tokens.length - 1);
      parsed = 1;
    } else {
      parsed = lexer.tokens.length;
    }
    lexer.inlineQueue.splice(0, inlineDone);
    inlineDone = 0;
    for (const token of tokens) {
      if (token.type === 'html' && token.block) balance += openElementBalance(token.raw);
    }
    pending += markedLib.parser(tokens, markedLib.defaults);
    if (balance > 0 && !done) return { html: '', done };
    const html = pending;
    pending = '';
    balance = 0;
    if (done) lexer.inlineQueue = [];
    return { html, done };
  };
  return {
    setPieceSize(size) {
      planner.target = size;
    },
    lex,
    parse,
    next() {
      lex();
      return parse();
    },
  };
}

// How every document is read: GitHub-flavoured with single line breaks kept, and a setext rule
// that is tried only where an underline may follow (see setextCandidateEnd).
export const MARKED_SETUP = [
  { gfm: true, breaks: true },
  {
    tokenizer: {
      lheading(src) {
        return setextCandidateEnd(src) < 0 ? undefined : false;
      },
    },
  },
];

// The part of a long paragraph after a cut (see createPiecePlanner) is drawn as the same
// paragraph going on.
export const CONTINUED_PARAGRAPHS = {
  renderer: {
    paragraph(token) {
      if (!token.continued) return false;
      return `<p class="md-continued">${this.parser.parseInline(token.tokens)}</p>\n`;
    },
  },
};

// One document's road through marked with GitHub's extras: an instance of its own (footnote
// numbers and what the document needs belong to it), its pieces, what it turned out to need and
// its notes section for the end (`footnotes` tells whether it defines any). `markedLib` is marked's module; `emoji` a map of names or null;
// `render` draws math and highlights code (see createGfmExtras).
export function createDocumentPieces(markedLib, source, target, { emoji = null, render = {} } = {}) {
  const labels = collectFootnoteLabels(source);
  const footnotes = labels ? createFootnotes(labels) : null;
  const needs = createNeeds();
  const extras = createGfmExtras({
    Tokenizer: markedLib.Tokenizer,
    Renderer: markedLib.Renderer,
    footnotes,
    emoji,
    render,
    needs,
    math: source.includes('$'),
  });
  const instance = new markedLib.Marked(...MARKED_SETUP, extras, CONTINUED_PARAGRAPHS);
  const pieces = createPieceRenderer(instance, source, target, {
    afterLex: (token, lexer) => markAlert(token, lexer.inlineQueue),
  });
  return { pieces, needs, footnotes: footnotes !== null, notesHtml: () => footnotes?.sectionHtml() ?? '' };
}

// Where a setext heading that starts `src` could end: after the first underline line ("===" or
// "---") met before a blank line, with the line breaks after it; -1 when there is none. marked's
// own rule finds that out by a pattern that this web view's engine runs character by character
// over a whole paragraph, which made a long paragraph (a log file) take minutes.
const SETEXT_UNDERLINE_RE = /^ {0,3}(?:=+|-+) *$/;
export function setextCandidateEnd(src) {
  let pos = src.indexOf('\n');
  while (pos !== -1 && pos + 1 < src.length) {
    const start = pos + 1;
    const next = src.indexOf('\n', start);
    const line = src.slice(start, next === -1 ? src.length : next);
    if (SETEXT_UNDERLINE_RE.test(line)) {
      let end = next === -1 ? src.length : next;
      while (src.charCodeAt(end) === 10) end += 1;
      return end;
    }
    if (line.trim() === '') return -1;
    pos = next;
  }
  return -1;
}
