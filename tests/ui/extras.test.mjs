// GitHub's additions to Markdown (emoji, footnotes, alerts, math, highlighted and diagram fences),
// through the same road as the page: a marked instance per document, read in pieces.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as markedLib from 'marked';
import katex from 'katex';
import { gemoji } from 'gemoji';

import { createDocumentPieces, planMarkdownPieces } from '../../ui/core.js';
import {
  collectFootnoteLabels,
  emojiNames,
  inlineMathEnd,
  mathBlockEnd,
  mayHaveShortcodes,
  replaceShortcodes,
} from '../../ui/markdown_extras.js';
import { buildTable } from '../../scripts/highlight-languages.mjs';
import { readFileSync } from 'node:fs';

const EMOJI = emojiNames(gemoji);
const KATEX = {
  math: (tex, displayMode) => katex.renderToString(tex, { displayMode, throwOnError: false, strict: 'ignore' }),
};
// Stand-ins that show what the renderers were asked for.
const MARKS = {
  math: (tex, display) => `[${display ? 'D' : 'I'}:${tex}]`,
};

function render(source, { target = 1 << 20, emoji = EMOJI, marks = MARKS } = {}) {
  const { pieces, needs, notesHtml } = createDocumentPieces(markedLib, source, target, { emoji, render: marks });
  let html = '';
  for (let i = 0; i < 100000; i++) {
    const part = pieces.next();
    html += part.html;
    if (part.done) return { html: html + notesHtml(), needs };
  }
  throw new Error('never done');
}
const html = (source, options) => render(source, options).html;
// The HTML of one paragraph's inside.
const inline = (source, options) => html(source, options).replace(/^<p>|<\/p>\n$/g, '');

test('emoji shortcodes become characters outside code; unknown names stay', () => {
  const cases = [
    [':smile:', '😄'],
    [':+1: and :-1:', '👍 and 👎'],
    ['**:tada:** [go :rocket:](https://x.test/:rocket:)', '<strong>🎉</strong> <a href="https://x.test/:rocket:">go 🚀</a>'],
    [':not_an_emoji_name:', ':not_an_emoji_name:'],
    ['at 10:30:smile:', 'at 10:30😄'],
    ['`:smile:`', '<code>:smile:</code>'],
    ['Smile: yes', 'Smile: yes'],
    ['a &copy; :smile:', 'a &copy; 😄'],
  ];
  for (const [source, want] of cases) assert.equal(inline(source), want, source);
  assert.equal(html('```\n:smile:\n```'), '<pre><code>:smile:\n</code></pre>\n');
  assert.equal(html('    :smile:'), '<pre><code>:smile:\n</code></pre>\n');
});

test('shortcode candidates and replacement alone', () => {
  const names = new Map([['a', 'A'], ['bb', 'B']]);
  const cases = [[':a:', 'A'], [':a::bb:', 'AB'], ['::a:', ':A'], [':x:a:', ':xA'], ['a:b', 'a:b'], ['', '']];
  for (const [text, want] of cases) assert.equal(replaceShortcodes(text, names), want, text);
  for (const [text, want] of [[':smile:', true], ['10:30', false], ['a: b: c', false], [':Upper:', false]]) {
    assert.equal(mayHaveShortcodes(text), want, text);
  }
});

test('footnotes are numbered by first reference and listed at the end with ways back', () => {
  const source = 'One[^b] two[^a] again[^B].\n\nUndefined [^none] stays.\n\n[^a]: Note *a*.\n[^b]: Note b.\n\n[^unused]: Never referenced.\n';
  const out = html(source);
  assert.equal(out, [
    '<p>One<sup><a href="#fn-b" id="fnref-b" data-footnote-ref aria-describedby="footnote-label">1</a></sup>',
    ' two<sup><a href="#fn-a" id="fnref-a" data-footnote-ref aria-describedby="footnote-label">2</a></sup>',
    ' again<sup><a href="#fn-b" id="fnref-b-2" data-footnote-ref aria-describedby="footnote-label">1</a></sup>.</p>\n',
    '<p>Undefined [^none] stays.</p>\n',
    '<section class="footnotes" data-footnotes>\n<h2 id="footnote-label" class="sr-only">Footnotes</h2>\n<ol>\n',
    '<li id="fn-b">\n<p>Note b. <a href="#fnref-b" data-footnote-backref aria-label="Back to reference 1" class="data-footnote-backref">↩</a>',
    ' <a href="#fnref-b-2" data-footnote-backref aria-label="Back to reference 1-2" class="data-footnote-backref">↩<sup>2</sup></a></p>\n</li>\n',
    '<li id="fn-a">\n<p>Note <em>a</em>. <a href="#fnref-a" data-footnote-backref aria-label="Back to reference 2" class="data-footnote-backref">↩</a></p>\n</li>\n',
    '</ol>\n</section>\n',
  ].join(''));
});

test('footnote definitions take indented blocks and lazy lines, and end where a block starts', () => {
  const source = 'x[^n]\n\n[^n]: first\nlazy line\n\n    second paragraph\n\n        code\n\nafter\n';
  const out = html(source);
  assert.match(out, /^<p>x<sup>.*<\/sup><\/p>\n<p>after<\/p>\n<section/s);
  assert.match(out, /<li id="fn-n">\n<p>first<br>lazy line<\/p>\n<p>second paragraph<\/p>\n<pre><code>code\n<\/code><\/pre>\n<p><a href="#fnref-n"/);
  // A definition in a fence is code, and the reference stays text.
  assert.equal(html('[^c]\n\n```\n[^c]: no\n```\n'), '<p>[^c]</p>\n<pre><code>[^c]: no\n</code></pre>\n');
  assert.equal(collectFootnoteLabels('```\n[^c]: no\n```\n'), null);
  assert.deepEqual(collectFootnoteLabels('> [^Q]: quoted\n- [^l]: listed\n'), new Set(['q', 'l']));
});

test('alerts: the five kinds at the start of a top-level quotation, in any letter case', () => {
  for (const kind of ['NOTE', 'Tip', 'important', 'WARNING', 'caution']) {
    const out = html(`> [!${kind}]\n> Mind **this**.\n`);
    const lower = kind.toLowerCase();
    const title = lower[0].toUpperCase() + lower.slice(1);
    assert.match(out, new RegExp(`^<div class="markdown-alert markdown-alert-${lower}">\\n<p class="markdown-alert-title"><svg [^>]+><path d="[^"]+"></path></svg>${title}</p>\\n<p>Mind <strong>this</strong>.</p>\\n</div>\\n$`), kind);
  }
  const plain = [
    '> Text first\n> [!NOTE]\n',
    '> [!NOTE] on the same line\n',
    '> [!NOTICE]\n> x\n',
    '- > [!NOTE]\n  > in a list\n',
    '> > [!NOTE]\n> > nested\n',
  ];
  for (const source of plain) assert.doesNotMatch(html(source), /markdown-alert/, source);
  // The marker alone still makes an alert with only its title.
  assert.match(html('> [!WARNING]\n'), /^<div class="markdown-alert markdown-alert-warning">\n<p class="markdown-alert-title">.*Warning<\/p>\n<\/div>\n$/);
});

test('math: inline, display, blocks and fences, but not prices or code', () => {
  const cases = [
    ['$x^2$', '[I:x^2]'],
    ['a $x$, b', 'a [I:x], b'],
    ['$5 and $6', '$5 and $6'],
    ['costs $5.', 'costs $5.'],
    ['\\$x$', '$x$'],
    ['$ x$', '$ x$'],
    ['$x $', '$x $'],
    ['$x$5', '$x$5'],
    ['$a\\$b$', '[I:a\\$b]'],
    ['$$\\sum$$ inline', '[D:\\sum] inline'],
    ['$`a*b*`$', '[I:a*b*]'],
    ['`$x$`', '<code>$x$</code>'],
    ['*$a$*', '<em>[I:a]</em>'],
  ];
  for (const [source, want] of cases) {
    assert.equal(inline(source).replace(/<span class="math math-(?:inline|display)">(.*?)<\/span>/g, '$1'), want, source);
  }
  assert.equal(html('$$\na\n\nb\n$$\n'), '<div class="math math-display">[D:a\n\nb]</div>\n');
  assert.equal(html('$$ x $$\n'), '<div class="math math-display">[D:x]</div>\n');
  assert.equal(html('```math\nE=mc^2\n```\n'), '<div class="math math-display">[D:E=mc^2\n]</div>\n'.replace('\n]', ']'));
  assert.equal(html('```\n$x$\n```\n'), '<pre><code>$x$\n</code></pre>\n');
  // An unclosed block is a paragraph.
  assert.equal(html('$$\nno end\n\nnext\n'), '<p>$$<br>no end</p>\n<p>next</p>\n');
  // Without KaTeX the source shows as code.
  assert.equal(html('$x<y$', { marks: {} }), '<p><span class="math math-inline"><code>x&lt;y</code></span></p>\n');
  // Real KaTeX, which makes no link from a formula.
  assert.match(html('$x^2$', { marks: KATEX }), /^<p><span class="math math-inline"><span class="katex">/);
  assert.doesNotMatch(html('$\\href{javascript:alert(1)}{x}$', { marks: KATEX }), /<a |href=/);
  assert.equal(render('$x$').needs.math, true);
  assert.equal(render('$5 and $6').needs.math, false);
});

test('inline math and block ends alone', () => {
  for (const [src, want] of [['$x$', 2], ['$x', -1], ['$ x$', -1], ['$5 and $6', -1], ['$a$1 b$', 6], ['$\\$$', 3]]) {
    assert.equal(inlineMathEnd(src), want, src);
  }
  const text = 'p\n$$\nx\n\ny $$\nq\n';
  assert.equal(mathBlockEnd(text, 2), text.indexOf('q'));
  assert.equal(mathBlockEnd('$$ a $$ b\n', 0), -1);
  assert.equal(mathBlockEnd('$$\nno end\n', 0), -1);
  assert.equal(mathBlockEnd('    $$\nx\n$$\n', 0), -1);
});

test('fences are marked\'s own output; the languages to highlight are noted', () => {
  for (const source of ['```javascript title="x"\nconst s = "<b>";\n```\n', '```nosuchlanguage\na < b\n```\n', '```\na < b\n```\n']) {
    assert.equal(html(source), markedLib.marked.parse(source, { gfm: true, breaks: true }));
  }
  const { needs } = render('```js\nx\n```\n\n- ```Rust\n  y\n  ```\n\n```mermaid\ngraph TD\n```\n\n```\nz\n```\n');
  assert.deepEqual([...needs.languages], ['js', 'rust']);
  assert.equal(needs.code, true);
  assert.equal(needs.mermaid, true);
  assert.equal(render('```\nz\n```\n\n    indented\n').needs.code, false);
});

test('mermaid fences wait as their source for the diagram to be drawn', () => {
  assert.equal(html('```mermaid\ngraph TD\n  A-->B["<script>"]\n```\n'),
    '<pre class="mermaid-source"><code class="language-mermaid">graph TD\n  A--&gt;B[&quot;&lt;script&gt;&quot;]</code></pre>\n');
});

test('a document with every extra comes out the same in pieces of any size', () => {
  const source = [
    '# Title :tada:', '', 'See[^1] and[^long-note] $x$.', '', '> [!TIP]', '> Tip text[^1].', '',
    '$$', 'a', '', '', 'b', '$$', '', 'Para', '', '```js', 'let a = 1;', '', '', '```', '',
    'Middle with $$y$$ and :smile:.', '', '[^1]: One.', '', '[^long-note]: Long', '', '    more', '', 'end', '',
  ].join('\n');
  const whole = html(source);
  for (const target of [1, 4, 16, 64]) assert.equal(html(source, { target }), whole, `pieces of ${target}`);
  // No piece starts inside the math block.
  const { ends } = planMarkdownPieces(source, 1);
  const open = source.indexOf('$$\na');
  const close = source.indexOf('b\n$$') + 4;
  for (const end of ends) assert.ok(end <= open || end >= close, `cut at ${end}`);
});

test('an unclosed "$$" does not keep the rest of the document in one piece', () => {
  const source = '$$\n\npara one\n\npara two\n\npara three\n';
  assert.equal(planMarkdownPieces(source, 1).ends.length, 4);
});

test('documents without extras come out as marked alone gives them', () => {
  const source = '# T\n\nText: with *a* colon, 10:30, [^x] and [link](#t).\n\n> quote\n\n```\ncode\n```\n';
  assert.equal(html(source), markedLib.marked.parse(source, { gfm: true, breaks: true }));
});

test('the table of highlight.js languages is up to date', async () => {
  const current = readFileSync(new URL('../../ui/highlight_languages.js', import.meta.url), 'utf8');
  assert.equal(current, await buildTable(), 'run node scripts/highlight-languages.mjs');
});
