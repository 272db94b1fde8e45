// Markdown rendered a piece at a time must come out exactly as the whole text at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Marked, marked } from 'marked';

import {
  CONTINUED_PARAGRAPHS,
  MARKED_SETUP,
  createPieceRenderer,
  openElementBalance,
  planMarkdownPieces,
} from '../../ui/core.js';

marked.setOptions({ gfm: true, breaks: true });

function inPieces(source, target) {
  const renderer = createPieceRenderer(marked, source, target);
  let html = '';
  for (let i = 0; i < 100000; i++) {
    const { html: part, done } = renderer.next();
    html += part;
    if (done) return html;
  }
  throw new Error('never done');
}

const DOCUMENTS = {
  'paragraphs and headings': '# Title\n\nOne\ntwo\n\nSetext\n===\n\n## Next\n\ntext\n',
  'fence with blank lines inside': 'a\n\n```js\nx\n\n\ny\n```\n\nafter\n\n~~~~\n```\n\nstill code\n~~~~\n\nend\n',
  'loose list and a numbered list across blank lines': '- a\n\n- b\n\n  indented\n\nnot in list\n\n1. one\n\n2. two\n\n3. three\n',
  'quotation with blank line': '> quoted\n>\n> more\n\n> second\n\nplain\n',
  'raw blocks across blank lines': '<!--\n\nhidden\n\n-->\n\ntext\n\n<pre>\n\nkept\n\n</pre>\n\nafter\n',
  'details around Markdown': '<details>\n<summary>More</summary>\n\n**inside**\n\n- item\n\n</details>\n\nafter\n',
  'link references defined at the end': 'See [the site][site] and [other].\n\nMiddle\n\n[site]: https://example.com "Title"\n[other]: ./other.md\n',
  'tables and indented code': '| a | b |\n|---|---|\n| 1 | 2 |\n\n    code\n\n    more code\n\ntext\n',
  'a document without a final newline': 'first\n\nlast line',
  'empty': '',
  'only blank lines': '\n\n\n',
};

test('pieces join to the HTML of the whole, wherever the text is cut', () => {
  for (const [name, source] of Object.entries(DOCUMENTS)) {
    const whole = marked.parse(source);
    for (const target of [1, 8, 64, 1 << 20]) {
      assert.equal(inPieces(source, target), whole, `${name}, pieces of ${target}`);
    }
  }
});

test('pieces are cut only where a new block may start', () => {
  const source = 'a\n\n- item\n\n  more\n\nb\n\n> q\n\nc\n\n```\n\nd\n\n```\n\ne\n';
  const { ends } = planMarkdownPieces(source, 1);
  const starts = [0, ...ends.slice(0, -1)].map((at) => source.slice(at, at + 1));
  // Never before a list item, a quotation or inside the fence.
  assert.deepEqual(starts, ['a', 'b', 'c', '`', 'e']);
  assert.equal(ends.at(-1), source.length);
  // Far more text than the target in one piece when nothing may be cut.
  const paragraph = 'line\n'.repeat(1000);
  assert.deepEqual(planMarkdownPieces(paragraph, 16).ends, [paragraph.length]);
});

test('definitions anywhere hold back inline text until their piece is read', () => {
  const source = 'x\n\ny\n\nz\n\n> [ref]: /target\n\nw\n';
  const { ends, definitionsThrough } = planMarkdownPieces(source, 1);
  // x | y | z with the quotation (a quotation line starts no piece) | w
  assert.equal(ends.length, 4);
  assert.equal(definitionsThrough, 3);
  assert.equal(planMarkdownPieces('```\n[a]: /b\n```\n\ntext\n', 1).definitionsThrough, 0);
});

test('openElementBalance counts elements left open', () => {
  const cases = [
    ['<details>\n<summary>S</summary>', 1],
    ['</details>', -1],
    ['<div><p>x</p></div>', 0],
    ['<br><img src="a.png"><hr/><input type=checkbox>', 0],
    ['<x-widget/>', 0],
    ['text without tags', 0],
  ];
  for (const [html, want] of cases) assert.equal(openElementBalance(html), want, html);
});

// A log-like paragraph with lines that start or end other blocks, inline markup that spans lines,
// and headings (setext underlines make the whole paragraph above them a heading).
function longParagraphDocument(seed, lines) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state / 2 ** 31;
  };
  // Lines that end the paragraph or start another block, and lines that stay in it.
  const blocks = ['- item', '> quoted', '1. first', '2. second', '# Heading', '=====', '-----',
    '| a | b |\n|---|---|\n| 1 | 2 |', '<div>raw</div>', '```\ncode\n```', '$$', '***', ''];
  const inline = ['    indented', '[ref]: /target', 'a `code span\nacross` lines', 'an open ` backtick',
    '[link text\nacross lines](https://example.com)', 'an open [ bracket', 'text with | a pipe',
    'ends with a backslash\\', 'a \\` escaped backtick', '$5 and $6', '2026-12-15 [INFO] started'];
  const pick = (list) => list[Math.floor(random() * list.length)];
  const out = [];
  for (let i = 0; i < lines; i++) {
    const roll = random();
    if (roll < 0.002) out.push(pick(blocks), ...(random() < 0.5 ? [''] : []));
    else if (roll < 0.01) out.push(pick(inline));
    else out.push(`2026-12-15 12:${String(i % 60).padStart(2, '0')}:00 INFO worker ${i} handled request ${i * 7}`);
  }
  return `${out.join('\n')}\n`;
}

test('a paragraph too long for one piece is cut between lines into paragraphs that read as one', () => {
  const instance = new Marked(...MARKED_SETUP, CONTINUED_PARAGRAPHS);
  const plain = longParagraphDocument(1, 0) + 'x\n'.repeat(20000);
  const documents = [
    ['a plain log', plain],
    ['a log with an underline at its end', `${plain}=====\n`],
    ...[1, 2, 3, 4, 5].map((seed) => [`a log with other blocks, seed ${seed}`, longParagraphDocument(seed, 6000)]),
  ];
  let cuts = 0;
  for (const [name, source] of documents) {
    const whole = instance.parse(source);
    for (const target of [1, 8192]) {
      const renderer = createPieceRenderer(instance, source, target);
      let html = '';
      for (let done = false; !done;) {
        const piece = renderer.next();
        html += piece.html;
        done = piece.done;
      }
      assert.equal(html.replaceAll('</p>\n<p class="md-continued">', '<br>'), whole, `${name}, pieces of ${target}`);
      if (target === 8192) cuts += html.split('md-continued').length - 1;
    }
  }
  assert.ok(cuts >= 10, `only ${cuts} cuts inside paragraphs`);
  // Cut where nothing else may be: a plain log of 40 KB is 3 pieces; underlined, it is one heading.
  assert.ok(planMarkdownPieces(plain, 8192).ends.length >= 2);
  assert.equal(planMarkdownPieces(`${plain}=====\n`, 8192).ends.length, 1);
});
